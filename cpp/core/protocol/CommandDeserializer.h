#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/command/Command.h"
#include "core/definitions/Type.h"

namespace QuorvelNS::Cpp::Core::Protocol {

// Turns one message into a command tree. Construct, then call Decode once.
// Every read is checked against the end of the message; a message that breaks the format
// throws QuorvelCppException. Nested commands are walked without recursion, and nesting
// deeper than MaxNestingDepth is refused so that no later recursive walk over the tree
// (handlers, destruction) can exhaust the stack.
class CommandDeserializer {
public:
    explicit CommandDeserializer(std::vector<unsigned char> message);

    std::shared_ptr<Command::Command> Decode();

    static constexpr size_t MaxNestingDepth = 4096;

private:
    std::any readObject(Definitions::Type tag);
    std::shared_ptr<Command::Command> readCommand();
    std::shared_ptr<Command::Command> readCommandRecursively(size_t count, std::shared_ptr<Command::Command> cmd);
    std::shared_ptr<Command::Command> readCommandHeader(size_t& count);
    std::any readString();
    bool readBool();
    unsigned char readByte();
    char readChar();
    int readInt32();
    int64_t readInt64();
    unsigned int readUInt32();
    uint64_t readUInt64();
    float readFloat();
    double readDouble();
    size_t readFixedSize(size_t size, const char* reader);
    std::vector<unsigned char> bytesAt(size_t offset, size_t count) const;
    void requireBytes(size_t count, const char* reader) const;

    std::vector<unsigned char> buffer;
    size_t bufferLen;
    size_t position;
    std::shared_ptr<Command::Command> command;
};

}  // namespace QuorvelNS::Cpp::Core::Protocol
