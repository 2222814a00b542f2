// Encodes the example command tree, prints the message as hex, decodes it again and
// prints the decoded tree.
#include <cstdio>
#include <iostream>
#include <string>

#include "BridgeExchange.h"
#include "core/protocol/CommandDeserializer.h"
#include "core/protocol/CommandSerializer.h"

using QuorvelNS::Cpp::Core::Command::Command;
using QuorvelNS::Cpp::Core::Definitions::CommandType;
using QuorvelNS::Cpp::Core::Definitions::ConnectionType;
using QuorvelNS::Cpp::Core::Definitions::Runtime;
using QuorvelNS::Cpp::Core::Protocol::CommandDeserializer;
using QuorvelNS::Cpp::Core::Protocol::CommandSerializer;

namespace {

void PrintValue(const std::any& value, int indent) {
    std::cout << std::string(indent, ' ');
    if (const auto* nested = std::any_cast<std::shared_ptr<Command>>(&value)) {
        PrintCommand(**nested, indent);
    } else if (const auto* text = std::any_cast<std::string>(&value)) {
        std::cout << "string \"" << *text << "\"\n";
    } else if (const auto* byte = std::any_cast<unsigned char>(&value)) {
        std::cout << "byte " << static_cast<int>(*byte) << "\n";
    } else {
        std::cout << value.type().name() << "\n";
    }
}

}  // namespace

void PrintCommand(const Command& command, int indent) {
    std::cout << "command runtime " << static_cast<int>(command.runtime) << ", type "
              << static_cast<int>(command.commandType) << ", " << command.payload.size() << " value(s)\n";
    for (const auto& value : command.payload) {
        PrintValue(value, indent + 2);
    }
}

int main() {
    auto root = std::make_shared<Command>(
        Runtime::Cpp, CommandType::LoadLibrary,
        std::deque<std::any>{Command(Runtime::Cpp, CommandType::GetType, {std::string("ab")}),
                             static_cast<unsigned char>(255)});

    const auto message = CommandSerializer().Encode(root, 0, ConnectionType::InMemory, {"0.0.0.0", 0});
    std::cout << "Encoded " << message.size() << " bytes:";
    for (unsigned char byte : message) {
        std::printf(" %02X", byte);
    }
    std::cout << "\nDecoded:\n";
    std::cout.flush();
    PrintCommand(*CommandDeserializer(message).Decode(), 0);

    std::cout << "\n";
    return RunBridgeExchange(QUORVEL_BRIDGE_PATH, "libm.so.6");
}
