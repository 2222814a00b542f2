#include "InstalledNativeCore.h"

#include <dlfcn.h>

#include <climits>
#include <stdexcept>

#include "core/definitions/NativeFiles.h"

InstalledNativeCore::InstalledNativeCore(const std::filesystem::path& base) {
    namespace NativeFiles = QuorvelNS::Cpp::Core::Definitions::NativeFiles;
    const auto path = base / NativeFiles::coreFolder / NativeFiles::cppCore;
    void* handle = dlopen(path.c_str(), RTLD_LAZY);
    if (handle == nullptr) {
        const char* reason = dlerror();
        throw std::runtime_error("cannot load the native core: " + std::string(reason ? reason : path.string()));
    }
    sendCommand = reinterpret_cast<NativeFunction>(dlsym(handle, "SendCommand"));
    readResponse = reinterpret_cast<NativeFunction>(dlsym(handle, "ReadResponse"));
    lastError = reinterpret_cast<const char* (*)()>(dlsym(handle, "QuorvelNativeLastError"));
    if (sendCommand == nullptr || readResponse == nullptr || lastError == nullptr) {
        throw std::runtime_error(path.string() +
                                 " does not export SendCommand, ReadResponse and QuorvelNativeLastError");
    }
}

BridgeLibrary::Answer InstalledNativeCore::SendCommand(std::vector<unsigned char> message) const {
    if (message.size() > INT_MAX) {
        return {std::nullopt, "the message is longer than the core's int length allows"};
    }
    const int length = sendCommand(message.data(), static_cast<int>(message.size()));
    if (length <= 0) {
        return {std::nullopt, "error code " + std::to_string(length) + ": " + lastError()};
    }
    std::vector<unsigned char> response(static_cast<size_t>(length));
    readResponse(response.data(), length);
    return {std::move(response), ""};
}
