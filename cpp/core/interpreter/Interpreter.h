#pragma once

#include <memory>
#include <vector>

#include "core/command/Command.h"
#include "core/definitions/ConnectionData.h"
#include "core/definitions/ConnectionType.h"
#include "core/protocol/CommandSerializer.h"

namespace QuorvelNS::Cpp::Core::Interpreter {

// Turns request messages into response messages (Process, the receiving side) and sends
// commands to the native core (Execute, the client side). One interpreter serves one
// thread at a time.
class Interpreter {
public:
    Interpreter();

    // Decodes a request, has it carried out and encodes the response. The response
    // repeats the request's connection type (byte 2), carries the request's writer mark
    // (byte 9) as its runtime version and an all-zero address and port.
    std::vector<unsigned char> Process(std::vector<unsigned char> messageByteArray);

    // Encodes the command, sends it through the transmitter (Transmitter::Initialize must
    // have succeeded) and decodes the answer.
    std::shared_ptr<Command::Command> Execute(std::shared_ptr<Command::Command> command,
                                              Definitions::ConnectionType connectionType, ConnectionData connectionData,
                                              unsigned char runtimeVersion);

private:
    std::vector<unsigned char> lastResponse;
    std::unique_ptr<Protocol::CommandSerializer> serializer;
};

}  // namespace QuorvelNS::Cpp::Core::Interpreter
