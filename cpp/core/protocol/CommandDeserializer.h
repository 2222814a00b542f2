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
class CommandDeserializer {
public:
    explicit CommandDeserializer(std::vector<unsigned char> message);

    std::shared_ptr<Command::Command> Decode();

private:
    std::any readObject(Definitions::Type tag);
    std::shared_ptr<Command::Command> readCommand();
    std::shared_ptr<Command::Command> readCommandRecursively(size_t count, std::shared_ptr<Command::Command> cmd);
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

    std::vector<unsigned char> buffer;
    size_t bufferLen;
    size_t position;
    std::shared_ptr<Command::Command> command;
};

}  // namespace QuorvelNS::Cpp::Core::Protocol
