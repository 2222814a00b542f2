#include "AddonTransmitter.h"

#include <climits>

#include "NativeLibraryLoader.h"

namespace QuorvelNodejsAddon {
namespace {

using QuorvelNodejsPlatform::NativeLibraryHandle;
using NativeCoreFunction = int (*)(unsigned char*, int);

constexpr const char* kNativeLibraryTail = "\\Binaries\\Native\\Windows\\X64\\QuorvelNodejsRuntimeNative.dll";
constexpr const char* kLibnodeTail = "\\Binaries\\Native\\Windows\\X64\\libnode.dll";

// Process-wide, kept until the process ends.
std::string nativeLibraryPath;
std::string libnodePath;
NativeLibraryHandle libnodeHandle = nullptr;
NativeLibraryHandle nativeLibraryHandle = nullptr;
NativeCoreFunction sendCommandFunction = nullptr;
NativeCoreFunction readResponseFunction = nullptr;

NativeLibraryHandle LoadNativeLibrary(const std::string& path) {
    // The loader takes a C string: a path with a NUL inside would silently load a shorter one.
    if (path.find('\0') != std::string::npos) {
        return nullptr;
    }
    return QuorvelNodejsPlatform::LoadNativeLibrary(path);
}

NativeCoreFunction FindNativeCoreFunction(const char* name) {
    return reinterpret_cast<NativeCoreFunction>(QuorvelNodejsPlatform::FindNativeFunction(nativeLibraryHandle, name));
}

}  // namespace

std::optional<Failure> InitializeTransmitter(const std::string& baseDirectory) {
    nativeLibraryPath = baseDirectory + kNativeLibraryTail;
    libnodePath = baseDirectory + kLibnodeTail;

    // The native core imports libnode.dll, so that one has to be in the process first.
    libnodeHandle = LoadNativeLibrary(libnodePath);
    if (libnodeHandle == nullptr) {
        return Failure{ErrorClass::Error, std::string("libnode.dll library not found in: ") + " " + libnodePath};
    }
    nativeLibraryHandle = LoadNativeLibrary(nativeLibraryPath);
    if (nativeLibraryHandle == nullptr) {
        return Failure{ErrorClass::Error, std::string("Native library not found in: ") + " " + nativeLibraryPath};
    }
    sendCommandFunction = FindNativeCoreFunction("SendCommand");
    readResponseFunction = FindNativeCoreFunction("ReadResponse");
    if (sendCommandFunction == nullptr || readResponseFunction == nullptr) {
        return Failure{ErrorClass::Error, "Proper functions not found in native library"};
    }
    return std::nullopt;
}

std::optional<Failure> CheckRequest(std::size_t length) {
    if (sendCommandFunction == nullptr || readResponseFunction == nullptr) {
        return Failure{ErrorClass::Error, "Native library not initialized: call initializeTransmitter first."};
    }
    if (length > INT_MAX) {
        return Failure{ErrorClass::RangeError, "Message of " + std::to_string(length) +
                                                   " bytes is too long for the native library (at most " +
                                                   std::to_string(INT_MAX) + ")."};
    }
    return std::nullopt;
}

std::optional<Failure> Exchange(unsigned char* request, std::size_t length, Response& response) {
    const int announced = sendCommandFunction(request, static_cast<int>(length));
    if (announced < 0) {
        return Failure{ErrorClass::Error, "Quorvel native error code: " + std::to_string(announced)};
    }
    const auto responseLength = static_cast<std::size_t>(announced);
    if (responseLength > kMaxResponseLength) {
        return Failure{ErrorClass::RangeError, "Response of " + std::to_string(responseLength) +
                                                   " bytes is too long for a JavaScript array (at most " +
                                                   std::to_string(kMaxResponseLength) + ")."};
    }
    // Even a response of length 0 is read into a real buffer: the native core gets no null pointer.
    unsigned char* bytes = response.buffer.Get(responseLength);
    const int delivered = readResponseFunction(bytes, announced);
    if (delivered < announced) {
        return Failure{ErrorClass::Error, "Short response from native library: SendCommand announced " +
                                              std::to_string(announced) + " bytes, ReadResponse delivered " +
                                              std::to_string(delivered) + "."};
    }
    response.bytes = bytes;
    response.length = responseLength;
    return std::nullopt;
}

}  // namespace QuorvelNodejsAddon
