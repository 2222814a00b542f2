#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "core/command/Command.h"
#include "core/definitions/WireFormat.h"
#include "core/protocol/WireReader.h"

namespace QuorvelNS::Cpp::Core::Protocol {

// Turns one message into a command tree. Construct, then call Decode once.
// WireReader decides what is accepted: every read is checked against the end of the message,
// and a message that breaks the format throws QuorvelCppException. Nested commands are walked
// without recursion, and nesting deeper than MaxNestingDepth is refused: destroying a tree,
// and any recursive walk over it, takes stack in proportion to its depth, and 1,000 levels
// stay well inside the smallest thread stacks a host is likely to call from.
class CommandDeserializer {
public:
    explicit CommandDeserializer(std::vector<unsigned char> message);
    // Reads the caller's bytes in place; they must outlive Decode.
    explicit CommandDeserializer(std::span<const unsigned char> message);

    std::shared_ptr<Command::Command> Decode();

    static constexpr size_t MaxNestingDepth = QUORVEL_WIRE_MAX_NESTING_DEPTH;

private:
    void Start(std::span<const unsigned char> message);
    [[noreturn]] void Refuse(const WireFailure& failure) const;

    std::vector<unsigned char> owned;  // empty when reading the caller's bytes
    std::span<const unsigned char> buffer;
    size_t bufferLen = 0;
    size_t position = 0;
    std::shared_ptr<Command::Command> command;
};

}  // namespace QuorvelNS::Cpp::Core::Protocol
