#pragma once

#include <vector>

namespace QuorvelNS::Cpp::Core::Interfaces {

// The object through which the native core reaches the C++ bridge. The slot order of the
// virtual functions (destructor, SendCommand, HeartBeat) is part of the binary contract
// with the core: never reorder them or add virtual functions in front of them.
class ICppReceiver {
public:
    virtual ~ICppReceiver() = default;
    virtual std::vector<unsigned char> SendCommand(unsigned char* messageByteArray, int messageByteArrayLen) = 0;
    virtual std::vector<unsigned char> HeartBeat(unsigned char* messageByteArray, int messageByteArrayLen) = 0;
};

}  // namespace QuorvelNS::Cpp::Core::Interfaces
