// Loads libQuorvelGoRuntime.so as a native core does (dlopen with RTLD_LAZY alone) and
// sends it one request per argument, in order, in this one process. A request is a
// command type and its text values, joined by ':' (for example "1:/p/userplug.so" or
// "2:Upper:abc"). Prints per request "answered <response hex>" or "failed".
//   quorvel-go-request-loader <libQuorvelGoRuntime.so> <request>...
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "QuorvelWireBuilder.h"

typedef struct {
    unsigned char* r0;
    int r1;
} Answer;
typedef Answer (*EntryPoint)(unsigned char*, int);

// A request to runtime 1 with connection type 0, then one UTF-8 string element per value.
// `request` is "<command type>:<value>:<value>...".
static QuorvelWireMessage encode(char* request) {
    unsigned char commandType = (unsigned char)atoi(strtok(request, ":"));
    QuorvelWireMessage m = QuorvelWireHeader(QUORVEL_WIRE_RUNTIME_GO, 0, QUORVEL_WIRE_CONNECTION_IN_MEMORY,
                                             QUORVEL_WIRE_RUNTIME_GO, commandType);
    for (char* text = strtok(NULL, ":"); text != NULL; text = strtok(NULL, ":")) {
        QuorvelWireAddStringBytes(&m, QUORVEL_WIRE_STRING_UTF8, text, strlen(text));
    }
    return m;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s <libQuorvelGoRuntime.so> <request>...\n", argv[0]);
        return 2;
    }
    void* bridge = dlopen(argv[1], RTLD_LAZY);
    EntryPoint send = bridge ? (EntryPoint)dlsym(bridge, "SendCommandReceiver") : NULL;
    if (send == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    for (int i = 2; i < argc; i++) {
        QuorvelWireMessage message = encode(argv[i]);
        Answer answer = send(message.bytes, (int)message.length);
        QuorvelWireFree(&message);
        if (answer.r0 == NULL) {
            printf("failed\n");
        } else {
            printf("answered ");
            for (int b = 0; b < answer.r1; b++) {
                printf("%02x", answer.r0[b]);
            }
            printf("\n");
        }
        fflush(stdout);
        free(answer.r0);
    }
    return 0;
}
