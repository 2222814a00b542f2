#include <dlfcn.h>

#include <algorithm>

#include "NativeLibraryLoader.h"

namespace QuorvelNodejsPlatform {

NativeLibraryHandle LoadNativeLibrary(const std::string& path) {
    // The addon composes Windows paths ("<base>\Binaries\Native\..."); the same layout on
    // Linux uses '/' between the folders.
    std::string linuxPath = path;
    std::replace(linuxPath.begin(), linuxPath.end(), '\\', '/');
    return dlopen(linuxPath.c_str(), RTLD_LAZY);
}

NativeFunctionAddress FindNativeFunction(NativeLibraryHandle library, const char* name) {
    return reinterpret_cast<NativeFunctionAddress>(dlsym(library, name));
}

}  // namespace QuorvelNodejsPlatform
