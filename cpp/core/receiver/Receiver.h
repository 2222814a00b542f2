#pragma once

#include <vector>

#include "core/interfaces/ICppReceiver.h"

namespace QuorvelNS::Cpp::Core::Receiver {

// Stateless: requests share nothing that they change, so one receiver may serve many
// threads at once.
class Receiver : public Interfaces::ICppReceiver {
public:
    ~Receiver() override;

    // Carries out one request message; throws on any failure.
    std::vector<unsigned char> SendCommand(unsigned char* messageByteArray, int messageByteArrayLen) override;

    // Answers the liveness check with the bytes '1' '0'; both arguments are ignored.
    std::vector<unsigned char> HeartBeat(unsigned char* messageByteArray, int messageByteArrayLen) override;
};

}  // namespace QuorvelNS::Cpp::Core::Receiver
