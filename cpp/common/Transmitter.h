#pragma once

#include <vector>

namespace QuorvelNS::Cpp::Common {

// The client side's way to the native core. Call Initialize (once is enough) before the
// first SendCommand.
class Transmitter {
public:
    static int Initialize();
    static std::vector<unsigned char> SendCommand(unsigned char* messageByteArray, int messageByteArrayLen);
};

}  // namespace QuorvelNS::Cpp::Common
