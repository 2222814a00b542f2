// A client of an installed package: loads a native core, or a Go bridge that binds one at
// start-up, and sends each path given as a C++ LoadLibrary to the host at 127.0.0.1:<port>.
// Prints the real path of the native core in use, then one line per request:
// "ok <response hex>" or "error <code> <the core's text>".
// Usage: quorvel-installed-core-client <native core | libQuorvelGoRuntime.so> <port> <path>...
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>

#include "QuorvelWireBuilder.h"

typedef int (*Forwarder)(unsigned char*, int);
typedef const char* (*LastError)(void);
// Same layout as the Go bridge's HeartBeat_return.
typedef struct {
    unsigned char* bytes;
    int length;
} Answer;
typedef Answer (*HeartBeat)(unsigned char*, int);

// The native core the library sends through: itself, or the one a Go bridge bound. A Go
// bridge binds it when its runtime starts; a call into Go, such as HeartBeat, waits for that.
static void* nativeCoreOf(void* library) {
    HeartBeat heartBeat = (HeartBeat)dlsym(library, "HeartBeat");
    if (heartBeat == NULL) {
        return library;
    }
    free(heartBeat(NULL, 0).bytes);
    void** bound = dlsym(library, "goLibInstance");
    return bound != NULL ? *bound : NULL;
}

static void sendLoadLibrary(void* library, void* nativeCore, unsigned port, const char* path) {
    Forwarder sendCommand = (Forwarder)dlsym(library, "SendCommand");
    Forwarder readResponse = (Forwarder)dlsym(library, "ReadResponse");
    LastError lastError = (LastError)dlsym(nativeCore, "QuorvelNativeLastError");
    QuorvelWireMessage request = QuorvelWireHeader(QUORVEL_WIRE_RUNTIME_CPP, 0, QUORVEL_WIRE_CONNECTION_TCP,
                                                   QUORVEL_WIRE_RUNTIME_CPP, QUORVEL_WIRE_COMMAND_LOAD_LIBRARY);
    const unsigned char loopback[] = {127, 0, 0, 1};
    memcpy(request.bytes + QUORVEL_WIRE_OFFSET_ADDRESS, loopback, sizeof loopback);
    request.bytes[QUORVEL_WIRE_OFFSET_PORT] = (unsigned char)(port & 0xff);
    request.bytes[QUORVEL_WIRE_OFFSET_PORT + 1] = (unsigned char)(port >> 8);
    QuorvelWireAddString(&request, path);

    int code = sendCommand(request.bytes, (int)request.length);
    QuorvelWireFree(&request);
    if (code <= 0) {
        printf("error %d %s\n", code, lastError != NULL ? lastError() : "(no error text)");
        return;
    }
    unsigned char* response = malloc((size_t)code);
    int read = readResponse(response, code);
    printf("ok ");
    for (int i = 0; i < read; i++) {
        printf("%02x", response[i]);
    }
    printf("\n");
    free(response);
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s <native core | libQuorvelGoRuntime.so> <port> <path>...\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_LAZY);
    if (library == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    void* nativeCore = nativeCoreOf(library);
    struct link_map* coreMap = NULL;
    char corePath[PATH_MAX];
    if (nativeCore == NULL || dlinfo(nativeCore, RTLD_DI_LINKMAP, &coreMap) != 0 ||
        realpath(coreMap->l_name, corePath) == NULL) {
        fprintf(stderr, "%s bound no native core\n", argv[1]);
        return 1;
    }
    printf("core %s\n", corePath);
    for (int i = 3; i < argc; i++) {
        sendLoadLibrary(library, nativeCore, (unsigned)atoi(argv[2]), argv[i]);
    }
    return 0;
}
