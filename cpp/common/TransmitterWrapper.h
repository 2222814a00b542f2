#pragma once

#include <vector>

// The native core library of the C++ runtime, loaded once and never unloaded. Null until
// loaded or resolved.
extern void* cppLibInstance;
extern int (*SendCommand_Fn)(unsigned char*, int);
extern int (*ReadResponse_Fn)(unsigned char*, int);

namespace QuorvelNS::Cpp::Common {

// Loads the native core library below this library's directory and exchanges messages
// with it.
class TransmitterWrapper {
public:
    // Loads and binds what is still missing; returns 0 and throws on every failure.
    static int Initialize();

    // One exchange: the response message, or a QuorvelCppException carrying the native
    // core's error code, or naming both counts when ReadResponse delivered fewer bytes than
    // SendCommand announced.
    static std::vector<unsigned char> SendCommand(unsigned char* messageByteArray, int messageByteArrayLen);
};

}  // namespace QuorvelNS::Cpp::Common
