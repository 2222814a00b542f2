// A Go c-shared host: loads libQuorvelGoRuntime.so as a native core would (dlopen with
// RTLD_LAZY alone) and sends each request through the bridge's exported forwarders
// SendCommand/ReadResponse, that is through the native core the bridge bound at start-up.
// Prints one line per request: "ok <response hex>" or "error <code> <the core's text>".
// Usage: quorvel-remote-go-client <libQuorvelGoRuntime.so> <request hex>...
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int (*Forwarder)(unsigned char*, int);
typedef const char* (*LastError)(void);
// Same layout as the bridge's HeartBeat_return.
typedef struct {
    unsigned char* bytes;
    int length;
} Answer;
typedef Answer (*HeartBeat)(unsigned char*, int);

static unsigned char* fromHex(const char* hex, int* length) {
    size_t digits = strlen(hex);
    unsigned char* bytes = malloc(digits / 2 + 1);
    for (size_t i = 0; i + 1 < digits; i += 2) {
        unsigned int byte = 0;
        sscanf(hex + i, "%2x", &byte);
        bytes[i / 2] = (unsigned char)byte;
    }
    *length = (int)(digits / 2);
    return bytes;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s <libQuorvelGoRuntime.so> <request hex>...\n", argv[0]);
        return 2;
    }
    void* bridge = dlopen(argv[1], RTLD_LAZY);
    if (bridge == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    // The forwarders are C functions that answer -1 until the Go runtime has started and
    // bound the native core; a call into Go, such as HeartBeat, waits for that.
    HeartBeat heartBeat = (HeartBeat)dlsym(bridge, "HeartBeat");
    if (heartBeat == NULL) {
        fprintf(stderr, "the Go bridge lacks HeartBeat\n");
        return 2;
    }
    free(heartBeat(NULL, 0).bytes);
    Forwarder sendCommand = (Forwarder)dlsym(bridge, "SendCommand");
    Forwarder readResponse = (Forwarder)dlsym(bridge, "ReadResponse");
    void** nativeCore = dlsym(bridge, "goLibInstance");
    if (sendCommand == NULL || readResponse == NULL || nativeCore == NULL) {
        fprintf(stderr, "the Go bridge lacks its forwarders\n");
        return 2;
    }
    for (int i = 2; i < argc; i++) {
        int length = 0;
        unsigned char* request = fromHex(argv[i], &length);
        int code = sendCommand(request, length);
        free(request);
        if (code <= 0) {
            LastError lastError = *nativeCore != NULL ? (LastError)dlsym(*nativeCore, "QuorvelNativeLastError") : NULL;
            printf("error %d %s\n", code, lastError != NULL ? lastError() : "(no native core bound)");
            continue;
        }
        unsigned char* response = malloc((size_t)code);
        int read = readResponse(response, code);
        printf("ok ");
        for (int j = 0; j < read; j++) {
            printf("%02x", response[j]);
        }
        printf("\n");
        free(response);
    }
    return 0;
}
