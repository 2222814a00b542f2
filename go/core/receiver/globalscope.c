#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>

// Go plug-ins that this library opens find their host's Go runtime only through the
// global symbol scope; without it they abort the process with "no plugin module data".
// Native cores load bridges with RTLD_LAZY alone, so the library promotes itself to the
// global scope as soon as it is loaded, before any request can open a plug-in.
__attribute__((constructor)) static void promoteToGlobalScope(void) {
    Dl_info self;
    if (dladdr((void*)&promoteToGlobalScope, &self) == 0 || self.dli_fname == NULL) {
        return;
    }
    dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
}
