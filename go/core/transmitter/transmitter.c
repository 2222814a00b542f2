#include "transmitter.h"

#include <dlfcn.h>
#include <stddef.h>
#include <stdio.h>

void* goLibInstance = NULL;
Func2 SendCommand_fn = NULL;
Func2 ReadResponse_fn = NULL;

static const char nativeLibraryBelowBase[] = "/Binaries/Native/Linux/X64/libQuorvelGoRuntimeNative.so";

// Gives 0 once both native functions are bound, 1 otherwise. A library that is already
// loaded is not loaded again; a failed load is retried on the next call.
int ImportLibraryAndExportedFunctions(const char* path) {
    if (goLibInstance == NULL) {
        char fullPath[1024];
        if (path == NULL) {
            return 1;
        }
        int written = snprintf(fullPath, sizeof fullPath, "%s%s", path, nativeLibraryBelowBase);
        if (written < 0 || (size_t)written >= sizeof fullPath) {
            return 1;
        }
        dlerror();
        goLibInstance = dlopen(fullPath, RTLD_LAZY);
        if (dlerror() != NULL || goLibInstance == NULL) {
            return 1;
        }
        // Looked up through the handle, so this library's own forwarders are not found.
        SendCommand_fn = (Func2)dlsym(goLibInstance, "SendCommand");
        ReadResponse_fn = (Func2)dlsym(goLibInstance, "ReadResponse");
    }
    return (SendCommand_fn == NULL || ReadResponse_fn == NULL) ? 1 : 0;
}

// The forwarders answer -1 (no response) while their native function is unbound.
int SendCommand(byte* messageByteArray, int messageByteArrayLen) {
    return SendCommand_fn == NULL ? -1 : SendCommand_fn(messageByteArray, messageByteArrayLen);
}

int ReadResponse(byte* responseByteArray, int responseByteArrayLen) {
    return ReadResponse_fn == NULL ? -1 : ReadResponse_fn(responseByteArray, responseByteArrayLen);
}
