#include "core/interpreter/Interpreter.h"

#include <limits>

#include "QuorvelCppException.h"
#include "common/Transmitter.h"
#include "core/definitions/WireFormat.h"
#include "core/handler/CppHandler.h"
#include "core/protocol/CommandDeserializer.h"

namespace QuorvelNS::Cpp::Core::Interpreter {

namespace {
constexpr size_t headerLength = QUORVEL_WIRE_HEADER_LENGTH;
constexpr size_t connectionTypeByte = 2;
constexpr size_t writerMarkByte = 9;
}  // namespace

Interpreter::Interpreter() : serializer(std::make_unique<Protocol::CommandSerializer>()) {}

std::vector<unsigned char> Interpreter::Process(std::vector<unsigned char> messageByteArray) {
    if (messageByteArray.size() < headerLength) {
        throw QuorvelCppException("Error in Interpreter::Process. Message shorter than its 11-byte header.");
    }
    auto deserializer = std::make_unique<Protocol::CommandDeserializer>(messageByteArray);
    const auto request = deserializer->Decode();

    auto handler = std::make_unique<Handler::CppHandler>();
    const auto response = handler->HandleCommand(request);

    auto responseSerializer = std::make_unique<Protocol::CommandSerializer>();
    return responseSerializer->Encode(response, messageByteArray[writerMarkByte],
                                      static_cast<Definitions::ConnectionType>(messageByteArray[connectionTypeByte]),
                                      ConnectionData{"0.0.0.0", 0});
}

std::shared_ptr<Command::Command> Interpreter::Execute(std::shared_ptr<Command::Command> command,
                                                       Definitions::ConnectionType connectionType,
                                                       ConnectionData connectionData, unsigned char runtimeVersion) {
    auto request = serializer->Encode(std::move(command), runtimeVersion, connectionType, std::move(connectionData));
    if (request.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        throw QuorvelCppException("Error in Interpreter::Execute. Message longer than the native core accepts.");
    }
    auto response = Common::Transmitter::SendCommand(request.data(), static_cast<int>(request.size()));
    lastResponse = std::move(response);
    auto deserializer = std::make_unique<Protocol::CommandDeserializer>(lastResponse);
    return deserializer->Decode();
}

}  // namespace QuorvelNS::Cpp::Core::Interpreter
