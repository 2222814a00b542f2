#include "core/receiver/Receiver.h"

#include <memory>

#include "QuorvelCppException.h"
#include "core/definitions/WireFormat.h"
#include "core/interpreter/Interpreter.h"

namespace QuorvelNS::Cpp::Core::Receiver {

namespace {
constexpr int headerLength = QUORVEL_WIRE_HEADER_LENGTH;
}

Receiver::~Receiver() {}

std::vector<unsigned char> Receiver::SendCommand(unsigned char* messageByteArray, int messageByteArrayLen) {
    if (messageByteArrayLen < 0 || (messageByteArray == nullptr && messageByteArrayLen > 0)) {
        throw QuorvelCppException("Error in Receiver::SendCommand. Invalid message buffer.");
    }
    if (messageByteArrayLen < headerLength) {
        throw QuorvelCppException("Error in Receiver::SendCommand. Message shorter than its 11-byte header.");
    }
    std::vector<unsigned char> request(messageByteArray, messageByteArray + messageByteArrayLen);
    auto interpreter = std::make_unique<Interpreter::Interpreter>();
    return interpreter->Process(request);
}

std::vector<unsigned char> Receiver::HeartBeat(unsigned char*, int) {
    return {0x31, 0x30};
}

}  // namespace QuorvelNS::Cpp::Core::Receiver
