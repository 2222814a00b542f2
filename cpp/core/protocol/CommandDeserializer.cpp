/*
 * Builds a command tree from the elements WireReader yields, each becoming a typed payload value
 * or a nested command. Both constructors go through Start, which checks the length and makes the
 * root from two header bytes; Decode then fills that root in one pass. A second Decode after a
 * success would append the values to the same tree again. On failure the partial tree is released
 * first, then Refuse turns the reader's status and offset into an exception.
 */
#include "core/protocol/CommandDeserializer.h"

#include <bit>
#include <string>

#include "QuorvelCppException.h"
#include "core/command/CommandTree.h"

namespace QuorvelNS::Cpp::Core::Protocol {

using Command::Command;
using Definitions::CommandType;
using Definitions::Runtime;

namespace {

// The reader of each tag, as named in the failure texts.
const char* ReaderName(unsigned char tag) {
    static const char* const names[] = {"readCommand", "readString", "readInt32", "readBool",
                                        "readFloat",   "readByte",   "readChar",  "readInt64",
                                        "readDouble",  "readUInt64", "readUInt32"};
    // The tag is the index, so the order of the names must follow the tag numbers and the array
    // must reach QUORVEL_WIRE_LAST_TAG. A larger tag gets "readObject" instead of an index past
    // the array.
    return tag <= QUORVEL_WIRE_LAST_TAG ? names[tag] : "readObject";
}

std::string ReaderMessage(const char* reader, const std::string& what) {
    return std::string("Error in CommandDeserializer::") + reader + ". " + what;
}

std::u16string Utf16LittleEndian(const unsigned char* bytes, size_t length) {
    // `length` counts bytes, not characters: 5 bytes give 2 code units.
    std::u16string text(length / 2, u'\0');  // an odd last byte is dropped
    for (size_t i = 0; i < text.size(); ++i) {
        // The low byte comes first: AC 20 becomes 0xAC | 0x20 << 8 = 0x20AC.
        text[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    return text;
}

// Inlined into the decoding loop: a call per value costs as much as the value itself.
[[gnu::always_inline]] inline void AppendValue(Command& holder, const WireElement& element) {
    // Nothing is bounds-checked here: Decode passes just the elements for which the reader
    // returned Ok, so the bytes at `value` are taken to be as many as the tag needs.
    const unsigned char* value = element.value;
    auto& payload = holder.payload;
    switch (element.tag) {
        case QUORVEL_WIRE_TAG_STRING:
            // The mode decides the string type stored, which later tells the encodings apart.
            // Pointer and length are passed together, so a zero byte inside the text does not end
            // it.
            switch (element.mode) {
                case QUORVEL_WIRE_STRING_ASCII:
                    payload.emplace_back(std::in_place_type<std::string>, reinterpret_cast<const char*>(value),
                                         element.length);
                    return;
                case QUORVEL_WIRE_STRING_UTF8:
                    payload.emplace_back(std::in_place_type<std::u8string>, reinterpret_cast<const char8_t*>(value),
                                         element.length);
                    return;
                default: payload.emplace_back(Utf16LittleEndian(value, element.length)); return;
            }
        // The cast fixes the exact type held by the std::any, and a later any_cast must name that
        // type. This tag and the next read the same four bytes but store int and unsigned int.
        case QUORVEL_WIRE_TAG_INT32: payload.emplace_back(static_cast<int>(WireReader::LittleEndian32(value))); return;
        case QUORVEL_WIRE_TAG_UINT32:
            payload.emplace_back(static_cast<unsigned int>(WireReader::LittleEndian32(value)));
            return;
        case QUORVEL_WIRE_TAG_FLOAT:
            // The bits are reinterpreted, not converted: 0x3F800000 becomes 1.0f, where a
            // static_cast would give about 1.07e9.
            payload.emplace_back(std::bit_cast<float>(WireReader::LittleEndian32(value)));
            return;
        case QUORVEL_WIRE_TAG_INT64:
            payload.emplace_back(static_cast<int64_t>(WireReader::LittleEndian64(value)));
            return;
        case QUORVEL_WIRE_TAG_UINT64:
            payload.emplace_back(static_cast<uint64_t>(WireReader::LittleEndian64(value)));
            return;
        case QUORVEL_WIRE_TAG_DOUBLE:
            payload.emplace_back(std::bit_cast<double>(WireReader::LittleEndian64(value)));
            return;
        case QUORVEL_WIRE_TAG_BOOL: payload.emplace_back(*value == 1); return;
        case QUORVEL_WIRE_TAG_BYTE: payload.emplace_back(static_cast<unsigned char>(*value)); return;
        case QUORVEL_WIRE_TAG_CHAR: payload.emplace_back(static_cast<char>(*value)); return;
    }
}

}  // namespace

// Start gets the member, not the parameter, which the move has emptied; `buffer` then views bytes
// that live as long as this object.
CommandDeserializer::CommandDeserializer(std::vector<unsigned char> message) : owned(std::move(message)) {
    Start(owned);
}

CommandDeserializer::CommandDeserializer(std::span<const unsigned char> message) {
    Start(message);
}

void CommandDeserializer::Start(std::span<const unsigned char> message) {
    buffer = message;
    bufferLen = buffer.size();
    position = QUORVEL_WIRE_HEADER_LENGTH;
    // Must come before the header bytes are read below.
    if (bufferLen < QUORVEL_WIRE_HEADER_LENGTH) {
        throw QuorvelCppException("Error in CommandDeserializer. Message is shorter than its 11-byte header.");
    }
    command = std::make_shared<Command>(static_cast<Runtime>(buffer[QUORVEL_WIRE_OFFSET_RUNTIME]),
                                        static_cast<CommandType>(buffer[QUORVEL_WIRE_OFFSET_COMMAND_TYPE]));
}

// Values are appended in message order; element.depth names the command that holds each,
// so the commands still being filled form a stack indexed by depth.
std::shared_ptr<Command> CommandDeserializer::Decode() {
    WireReader reader(buffer);
    std::vector<Command*> open;  // the nested commands being filled, outermost first
    WireElement element;
    WireStatus status;
    while ((status = reader.Next(element)) == WireStatus::Ok) {
        // Depth 0 means the root holds the element. For a root with a nested command A holding an
        // int, then a string: A arrives at depth 0 and is pushed, the int at depth 1 keeps A on
        // the stack and goes into it, the string at depth 0 drops A and goes into the root.
        open.resize(element.depth);
        Command& holder = open.empty() ? *command : *open.back();
        if (element.tag == QUORVEL_WIRE_TAG_COMMAND) {
            auto nested = std::make_shared<Command>(static_cast<Runtime>(element.runtime),
                                                    static_cast<CommandType>(element.commandType));
            // The raw pointer is taken before the move below empties `nested`. It stays valid
            // while the payload grows, since the command itself sits on the heap and the payload's
            // shared_ptr keeps it alive.
            open.push_back(nested.get());
            holder.payload.emplace_back(std::move(nested));
        } else {
            AppendValue(holder, element);
        }
    }
    if (status != WireStatus::End) {
        // The half-built tree may be as deep as an accepted one: taken apart here, not by
        // the destructors.
        Core::Command::ReleaseTree(std::move(command));
        // Does not return, so the code below runs for a completely read message alone. Refuse
        // needs the buffer, not the released tree.
        Refuse(reader.Failure());
    }
    position = bufferLen;
    return command;
}

void CommandDeserializer::Refuse(const WireFailure& failure) const {
    // The offset may lie at the end of the message, where there is no byte to read; the command
    // tag then stands in. WrongSize and CutShort use the tag to name the reader in their text.
    const unsigned char tag =
        failure.offset < bufferLen ? buffer[failure.offset] : static_cast<unsigned char>(QUORVEL_WIRE_TAG_COMMAND);
    switch (failure.status) {
        case WireStatus::UnknownTag: throw QuorvelCppException("Error in readObject. Wrong type number");
        case WireStatus::WrongSize: throw QuorvelCppException(ReaderMessage(ReaderName(tag), "Wrong argument size."));
        case WireStatus::BadBool: throw QuorvelCppException("Wrong encoded_value in TypeDeserializer::DeserializeBool");
        case WireStatus::NegativeLength:
            throw QuorvelCppException(ReaderMessage("readString", "Negative string length."));
        case WireStatus::LengthPastEnd:
            throw QuorvelCppException(ReaderMessage("readString", "String length points past the end of the message."));
        case WireStatus::Utf32String: throw QuorvelCppException("StringEncodingMode::UTF32 not implemented");
        case WireStatus::UnknownStringMode: throw QuorvelCppException("DeserializeString argument out of range");
        case WireStatus::NegativeCount:
            throw QuorvelCppException(ReaderMessage("readCommand", "Negative element count."));
        case WireStatus::TooDeep:
            throw QuorvelCppException(ReaderMessage(
                "readCommand", "Commands are nested more than " + std::to_string(MaxNestingDepth) + " levels deep."));
        case WireStatus::CountPastEnd:
            throw QuorvelCppException(
                ReaderMessage("readCommand", "Element count points past the end of the message."));
        case WireStatus::CutShort:
        // Shares the CutShort text so that a status without its own case still throws: returning
        // from a [[noreturn]] function is undefined behaviour.
        default:
            throw QuorvelCppException(
                ReaderMessage(ReaderName(tag), "Element is cut short by the end of the message."));
    }
}

}  // namespace QuorvelNS::Cpp::Core::Protocol
