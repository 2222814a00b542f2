#pragma once

#include <filesystem>

#include "BridgeLibrary.h"

// The native core of an installation, loaded as a transmitter loads it
// (<base>/Binaries/Native/Linux/X64/libQuorvelCppRuntimeNative.so): messages go wherever their
// header says, in memory or to a quorvel-host. Never unloaded.
class InstalledNativeCore {
public:
    // Throws std::runtime_error when the core cannot be loaded or lacks an exported function.
    explicit InstalledNativeCore(const std::filesystem::path& base);

    // A failure's text holds the core's error code and its QuorvelNativeLastError.
    BridgeLibrary::Answer SendCommand(std::vector<unsigned char> message) const;

private:
    using NativeFunction = int (*)(unsigned char*, int);
    NativeFunction sendCommand;
    NativeFunction readResponse;
    const char* (*lastError)();
};
