#include "core/protocol/CommandDeserializer.h"

#include <string>

#include "QuorvelCppException.h"
#include "core/definitions/StringEncodingMode.h"
#include "core/protocol/TypeDeserializer.h"

namespace QuorvelNS::Cpp::Core::Protocol {

using Command::Command;
using Definitions::CommandType;
using Definitions::Runtime;
using Definitions::StringEncodingMode;
using Definitions::Type;

namespace {

constexpr size_t HeaderSize = 11;
constexpr size_t StringHeaderSize = 6;
constexpr size_t CommandHeaderSize = 7;

std::string ReaderMessage(const char* reader, const std::string& what) {
    return std::string("Error in CommandDeserializer::") + reader + ". " + what;
}

}  // namespace

CommandDeserializer::CommandDeserializer(std::vector<unsigned char> message)
    : buffer(std::move(message)), bufferLen(buffer.size()), position(HeaderSize) {
    if (bufferLen < HeaderSize) {
        throw QuorvelCppException("Error in CommandDeserializer. Message is shorter than its 11-byte header.");
    }
    command = std::make_shared<Command>(static_cast<Runtime>(buffer[0]), static_cast<CommandType>(buffer[10]),
                                        std::deque<std::any>{});
}

std::shared_ptr<Command> CommandDeserializer::Decode() {
    while (position < bufferLen) {
        command->payload.push_back(readObject(static_cast<Type>(buffer[position])));
    }
    return command;
}

std::any CommandDeserializer::readObject(Type tag) {
    switch (tag) {
        case Type::Command: return readCommand();
        case Type::String: return readString();
        case Type::Int32: return readInt32();
        case Type::Bool: return readBool();
        case Type::Float: return readFloat();
        case Type::Byte: return readByte();
        case Type::Char: return readChar();
        case Type::Int64: return readInt64();
        case Type::Double: return readDouble();
        case Type::UInt64: return readUInt64();
        case Type::UInt32: return readUInt32();
    }
    throw QuorvelCppException("Error in readObject. Wrong type number");
}

std::shared_ptr<Command> CommandDeserializer::readCommand() {
    size_t count = 0;
    auto nested = readCommandHeader(count);
    return readCommandRecursively(count, std::move(nested));
}

// Reads count values into cmd. Nested commands are expanded in place with an explicit
// stack of the commands still being filled, so the values of a nested command follow its
// header and the enclosing command's next value follows the last of them.
std::shared_ptr<Command> CommandDeserializer::readCommandRecursively(size_t count, std::shared_ptr<Command> cmd) {
    struct OpenCommand {
        Command* command;
        size_t valuesLeft;
    };
    std::vector<OpenCommand> open{{cmd.get(), count}};
    while (!open.empty()) {
        if (open.back().valuesLeft == 0) {
            open.pop_back();
            continue;
        }
        --open.back().valuesLeft;
        if (position == bufferLen) {
            throw QuorvelCppException(ReaderMessage("readCommand", "Element count points past the end of the message."));
        }
        const auto tag = static_cast<Type>(buffer[position]);
        if (tag != Type::Command) {
            open.back().command->payload.push_back(readObject(tag));
            continue;
        }
        // cmd itself is nested one level below the root, so open.size() is the depth of
        // the command that receives this one.
        if (open.size() + 1 > MaxNestingDepth) {
            throw QuorvelCppException(ReaderMessage("readCommand", "Commands are nested more than " + std::to_string(MaxNestingDepth) +
                                                               " levels deep."));
        }
        size_t nestedCount = 0;
        auto nested = readCommandHeader(nestedCount);
        open.back().command->payload.emplace_back(nested);
        open.push_back({nested.get(), nestedCount});
    }
    return cmd;
}

std::shared_ptr<Command> CommandDeserializer::readCommandHeader(size_t& count) {
    requireBytes(CommandHeaderSize, "readCommand");
    const size_t p = position;
    const int signedCount = TypeDeserializer::DeserializeInt32(bytesAt(p + 1, 4));
    if (signedCount < 0) {
        throw QuorvelCppException(ReaderMessage("readCommand", "Negative element count."));
    }
    count = static_cast<size_t>(signedCount);
    position = p + CommandHeaderSize;
    return std::make_shared<Command>(static_cast<Runtime>(buffer[p + 5]), static_cast<CommandType>(buffer[p + 6]),
                                     std::deque<std::any>{});
}

std::any CommandDeserializer::readString() {
    requireBytes(StringHeaderSize, "readString");
    const size_t p = position;
    const auto mode = static_cast<StringEncodingMode>(buffer[p + 1]);
    const int length = TypeDeserializer::DeserializeInt32(bytesAt(p + 2, 4));
    if (length < 0) {
        throw QuorvelCppException(ReaderMessage("readString", "Negative string length."));
    }
    if (static_cast<size_t>(length) > bufferLen - p - StringHeaderSize) {
        throw QuorvelCppException(ReaderMessage("readString", "String length points past the end of the message."));
    }
    position = p + StringHeaderSize;
    std::any text = TypeDeserializer::DeserializeString(mode, bytesAt(position, static_cast<size_t>(length)));
    position += static_cast<size_t>(length);
    return text;
}

bool CommandDeserializer::readBool() {
    return TypeDeserializer::DeserializeBool(buffer[readFixedSize(1, "readBool")]);
}

unsigned char CommandDeserializer::readByte() {
    return TypeDeserializer::DeserializeByte(buffer[readFixedSize(1, "readByte")]);
}

char CommandDeserializer::readChar() {
    return TypeDeserializer::DeserializeChar(buffer[readFixedSize(1, "readChar")]);
}

int CommandDeserializer::readInt32() {
    return TypeDeserializer::DeserializeInt32(bytesAt(readFixedSize(4, "readInt32"), 4));
}

int64_t CommandDeserializer::readInt64() {
    return TypeDeserializer::DeserializeInt64(bytesAt(readFixedSize(8, "readInt64"), 8));
}

unsigned int CommandDeserializer::readUInt32() {
    return TypeDeserializer::DeserializeUInt32(bytesAt(readFixedSize(4, "readUInt32"), 4));
}

uint64_t CommandDeserializer::readUInt64() {
    return TypeDeserializer::DeserializeUInt64(bytesAt(readFixedSize(8, "readUInt64"), 8));
}

float CommandDeserializer::readFloat() {
    return TypeDeserializer::DeserializeFloat(bytesAt(readFixedSize(4, "readFloat"), 4));
}

double CommandDeserializer::readDouble() {
    return TypeDeserializer::DeserializeDouble(bytesAt(readFixedSize(8, "readDouble"), 8));
}

// Steps over a tag, size byte and value of a fixed-size element and returns the offset of
// its value bytes. The size byte is checked before the value is looked for.
size_t CommandDeserializer::readFixedSize(size_t size, const char* reader) {
    requireBytes(2, reader);
    if (buffer[position + 1] != size) {
        throw QuorvelCppException(ReaderMessage(reader, "Wrong argument size."));
    }
    requireBytes(2 + size, reader);
    const size_t valueOffset = position + 2;
    position = valueOffset + size;
    return valueOffset;
}

std::vector<unsigned char> CommandDeserializer::bytesAt(size_t offset, size_t count) const {
    return std::vector<unsigned char>(buffer.begin() + static_cast<std::ptrdiff_t>(offset),
                                      buffer.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

void CommandDeserializer::requireBytes(size_t count, const char* reader) const {
    if (count > bufferLen - position) {
        throw QuorvelCppException(ReaderMessage(reader, "Element is cut short by the end of the message."));
    }
}

}  // namespace QuorvelNS::Cpp::Core::Protocol
