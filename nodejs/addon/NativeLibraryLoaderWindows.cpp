#include <string.h>
// clang-format off
#include <windows.h>
#include <delayimp.h>  // needs the types of windows.h
// clang-format on

#include "NativeLibraryLoader.h"

namespace QuorvelNodejsPlatform {

NativeLibraryHandle LoadNativeLibrary(const std::string& path) {
    return LoadLibraryA(path.c_str());
}

NativeFunctionAddress FindNativeFunction(NativeLibraryHandle library, const char* name) {
    return reinterpret_cast<NativeFunctionAddress>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace QuorvelNodejsPlatform

namespace {

// Node.js and V8 are imported from "node.exe" with delayed binding. Answering that load with
// the process's own executable lets the addon run in any host that embeds Node.js, whatever
// the host's file is called.
FARPROC WINAPI BindNodeImportsToHost(unsigned notification, PDelayLoadInfo info) {
    if (notification == dliNotePreLoadLibrary && _stricmp(info->szDll, "node.exe") == 0) {
        return reinterpret_cast<FARPROC>(GetModuleHandleA(nullptr));
    }
    return nullptr;
}

}  // namespace

// <delayimp.h> declares the hook with C linkage; MSVC's declares it const, MinGW's does not.
#if defined(_MSC_VER)
const PfnDliHook __pfnDliNotifyHook2 = BindNodeImportsToHost;
#else
PfnDliHook __pfnDliNotifyHook2 = BindNodeImportsToHost;
#endif
