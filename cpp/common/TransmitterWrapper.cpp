#include "common/TransmitterWrapper.h"

#include <dlfcn.h>

#include <string>

#include "QuorvelCppException.h"
#include "core/definitions/NativeFiles.h"
#include "pch.h"

void* cppLibInstance = nullptr;
int (*SendCommand_Fn)(unsigned char*, int) = nullptr;
int (*ReadResponse_Fn)(unsigned char*, int) = nullptr;

namespace QuorvelNS::Cpp::Common {

namespace {

using NativeFunction = int (*)(unsigned char*, int);

namespace NativeFiles = Core::Definitions::NativeFiles;

std::string nativeLibraryPath() {
    return getThisLibraryPath() + "/Binaries/Native/" + NativeFiles::systemFolder + "/" +
           NativeFiles::architectureFolder + "/" + NativeFiles::cppCore;
}

NativeFunction resolve(const char* name) {
    // dlsym gives null for a name the library does not export; Initialize checks for that after
    // both lookups.
    return reinterpret_cast<NativeFunction>(dlsym(cppLibInstance, name));
}

}  // namespace

int TransmitterWrapper::Initialize() {
    if (cppLibInstance == nullptr) {
        cppLibInstance = dlopen(nativeLibraryPath().c_str(), RTLD_LAZY);
        if (cppLibInstance == nullptr) {
            throw QuorvelCppException("Error while loading QuorvelCppRuntimeNative library");
        }
    }
    if (SendCommand_Fn == nullptr) {
        SendCommand_Fn = resolve("SendCommand");
    }
    if (ReadResponse_Fn == nullptr) {
        ReadResponse_Fn = resolve("ReadResponse");
    }
    if (SendCommand_Fn == nullptr || ReadResponse_Fn == nullptr) {
        throw QuorvelCppException("Error while loading functions");
    }
    return 0;
}

std::vector<unsigned char> TransmitterWrapper::SendCommand(unsigned char* messageByteArray, int messageByteArrayLen) {
    if (SendCommand_Fn == nullptr || ReadResponse_Fn == nullptr) {
        throw QuorvelCppException("Error in TransmitterWrapper::SendCommand. Transmitter not initialized.");
    }
    const int responseLength = SendCommand_Fn(messageByteArray, messageByteArrayLen);
    // Zero counts as a failure too, so a caller never gets an empty response.
    if (responseLength <= 0) {
        throw QuorvelCppException("Quorvel native error code: " + std::to_string(responseLength));
    }
    std::vector<unsigned char> response(static_cast<size_t>(responseLength), 0);
    const int delivered = ReadResponse_Fn(response.data(), responseLength);
    // With 20 bytes announced and 12 delivered, bytes 12 to 19 would still be zero. A negative
    // result from ReadResponse ends here as well.
    if (delivered < responseLength) {
        // The zeros left in the buffer would pass for part of the message.
        throw QuorvelCppException("Error in TransmitterWrapper::SendCommand. Native core announced " +
                                  std::to_string(responseLength) + " response bytes but delivered " +
                                  std::to_string(delivered) + ".");
    }
    return response;
}

}  // namespace QuorvelNS::Cpp::Common
