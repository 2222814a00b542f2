/*
 * Finds directories at run time, asking the dynamic loader which file holds a function of this
 * library.
 */
#include "pch.h"

#include <dlfcn.h>

#include <filesystem>

#include "QuorvelCppException.h"

void emptyFunctionInCppLib() {}

std::string getThisLibraryPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&emptyFunctionInCppLib), &info) == 0) {
        throw QuorvelCppException("dladdr failed");
    }
    const std::string fileName = info.dli_fname != nullptr ? info.dli_fname : "";
    // Cutting at the last slash and adding one back turns "/opt/app/libx.so" into "/opt/app/".
    const auto lastSlash = fileName.rfind('/');
    const std::string directory = lastSlash == std::string::npos ? fileName : fileName.substr(0, lastSlash);
    return directory + "/";
}

std::string getCurrentWorkingDirectory() {
    return std::filesystem::current_path().string();
}
