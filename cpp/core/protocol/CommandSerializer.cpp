#include "core/protocol/CommandSerializer.h"

#include <cstdio>

#include "QuorvelCppException.h"
#include "core/definitions/Runtime.h"
#include "core/protocol/TypeSerializer.h"

namespace QuorvelNS::Cpp::Core::Protocol {

using Command::Command;
using Definitions::ConnectionType;
using Definitions::Runtime;

namespace {

// The nested command a payload value stands for, held by value or by shared pointer
// (the form the decoder produces), or null when the value is not a command.
const Command* NestedCommand(const std::any& value) {
    if (const auto* held = std::any_cast<Command>(&value)) {
        return held;
    }
    if (const auto* shared = std::any_cast<std::shared_ptr<Command>>(&value)) {
        if (!*shared) {
            throw QuorvelCppException("Error in CommandSerializer::EncodeRecursively. Nested command is a null pointer.");
        }
        return shared->get();
    }
    return nullptr;
}

}  // namespace

std::vector<unsigned char> CommandSerializer::Encode(std::shared_ptr<Command> command, unsigned char runtimeVersion,
                                                     ConnectionType connectionType, ConnectionData connectionData) {
    buffer.clear();
    stack.clear();
    if (!command) {
        throw QuorvelCppException("command is empty");
    }
    InsertHeader(*command, runtimeVersion, connectionType, connectionData);
    stack.push_back({command.get(), 0});
    return EncodeRecursively();
}

void CommandSerializer::InsertHeader(const Command& root, unsigned char runtimeVersion, ConnectionType connectionType,
                                     const ConnectionData& connectionData) {
    // Numbers that cannot be read stay 0; each octet is the low 8 bits of its number.
    unsigned int octets[4] = {0, 0, 0, 0};
    std::sscanf(connectionData.IpAddress.c_str(), "%u.%u.%u.%u", &octets[0], &octets[1], &octets[2], &octets[3]);

    InsertIntoBuffer(static_cast<unsigned char>(root.runtime));
    InsertIntoBuffer(runtimeVersion);
    InsertIntoBuffer(static_cast<unsigned char>(connectionType));
    for (unsigned int octet : octets) {
        InsertIntoBuffer(static_cast<unsigned char>(octet));
    }
    InsertIntoBuffer(static_cast<unsigned char>(connectionData.Port));
    InsertIntoBuffer(static_cast<unsigned char>(connectionData.Port >> 8));
    InsertIntoBuffer(static_cast<unsigned char>(Runtime::Cpp));
    InsertIntoBuffer(static_cast<unsigned char>(root.commandType));
}

// Depth-first walk: each value is written when its command is on top of the stack; a
// nested command's header is followed at once by its own values. The stack keeps
// positions into the payloads, so every value costs one step and nothing is copied.
std::vector<unsigned char> CommandSerializer::EncodeRecursively() {
    while (!stack.empty()) {
        PendingCommand& top = stack.back();
        if (top.next == top.command->payload.size()) {
            stack.pop_back();
            continue;
        }
        const std::any& value = top.command->payload[top.next++];
        if (const Command* nested = NestedCommand(value)) {
            InsertIntoBuffer(TypeSerializer::Serialize(*nested));
            stack.push_back({nested, 0});
        } else {
            InsertIntoBuffer(TypeSerializer::Serialize(value));
        }
    }
    return buffer;
}

void CommandSerializer::InsertIntoBuffer(const std::vector<unsigned char>& bytes) {
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
}

void CommandSerializer::InsertIntoBuffer(unsigned char byte) {
    buffer.push_back(byte);
}

}  // namespace QuorvelNS::Cpp::Core::Protocol
