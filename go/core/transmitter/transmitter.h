/*
 * Declares the library handle, the two native function pointers and the forwarders that call
 * through them once ImportLibraryAndExportedFunctions has bound them.
 */
#ifndef QUORVEL_GO_TRANSMITTER_H
#define QUORVEL_GO_TRANSMITTER_H

typedef unsigned char byte;
typedef int (*Func2)(byte*, int);

extern void* goLibInstance;
extern Func2 SendCommand_fn;
extern Func2 ReadResponse_fn;

int ImportLibraryAndExportedFunctions(const char* path);
int SendCommand(byte* messageByteArray, int messageByteArrayLen);
int ReadResponse(byte* responseByteArray, int responseByteArrayLen);

#endif
