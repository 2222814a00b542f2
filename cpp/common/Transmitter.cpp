/*
 * Forwards both calls unchanged to TransmitterWrapper, so code that uses this class need not
 * include the wrapper's global pointers.
 */
#include "common/Transmitter.h"

#include "common/TransmitterWrapper.h"

namespace QuorvelNS::Cpp::Common {

int Transmitter::Initialize() {
    return TransmitterWrapper::Initialize();
}

std::vector<unsigned char> Transmitter::SendCommand(unsigned char* messageByteArray, int messageByteArrayLen) {
    return TransmitterWrapper::SendCommand(messageByteArray, messageByteArrayLen);
}

}  // namespace QuorvelNS::Cpp::Common
