// The two loader calls the addon needs, so that the addon itself stays free of platform code.
// Windows: LoadLibraryA / GetProcAddress. Linux: dlopen / dlsym, with the backslashes of the
// Windows-style installation path turned into '/'.
#pragma once

#include <string>

namespace QuorvelNodejsPlatform {

using NativeLibraryHandle = void*;
using NativeFunctionAddress = void (*)();

// Loads the library at `path`; null when it cannot be loaded. Never unloaded.
NativeLibraryHandle LoadNativeLibrary(const std::string& path);

// The exported function `name` of `library`; null when it does not export one.
NativeFunctionAddress FindNativeFunction(NativeLibraryHandle library, const char* name);

}  // namespace QuorvelNodejsPlatform
