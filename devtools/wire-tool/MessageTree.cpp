/*
 * Builds a tree from the bytes of a message and turns read failures into text. Parse has the
 * WireReader check the header, then takes elements from it one by one and puts each into the
 * payload of the command that its depth points to. When the reader stops early, Describe looks at
 * the bytes around the failure's offset and Parse throws the resulting MalformedMessage instead of
 * returning a partial tree. The lookup functions give null or std::nullopt for codes without a
 * name.
 */
#include "MessageTree.h"

#include "WireText.h"
#include "core/protocol/WireReader.h"

namespace QuorvelWireText {

MalformedMessage::MalformedMessage(size_t offset, const std::string& problem)
    : std::runtime_error("malformed message at byte " + std::to_string(offset) + ": " + problem), offset(offset) {}

}  // namespace QuorvelWireText

namespace QuorvelWireText::Tree {

namespace {

using QuorvelNS::Cpp::Core::Protocol::WireElement;
using QuorvelNS::Cpp::Core::Protocol::WireFailure;
using QuorvelNS::Cpp::Core::Protocol::WireReader;
using QuorvelNS::Cpp::Core::Protocol::WireStatus;

Header ParseHeader(const std::vector<unsigned char>& m) {
    // Indexes without bounds checks, so Parse calls it only after CheckHeader has succeeded. The
    // port is little-endian: bytes 0x90 0x1F give 0x1F90, which is 8080.
    return Header{m[QUORVEL_WIRE_OFFSET_RUNTIME],
                  m[QUORVEL_WIRE_OFFSET_RUNTIME_VERSION],
                  m[QUORVEL_WIRE_OFFSET_CONNECTION_TYPE],
                  {m[QUORVEL_WIRE_OFFSET_ADDRESS], m[QUORVEL_WIRE_OFFSET_ADDRESS + 1],
                   m[QUORVEL_WIRE_OFFSET_ADDRESS + 2], m[QUORVEL_WIRE_OFFSET_ADDRESS + 3]},
                  static_cast<uint16_t>(m[QUORVEL_WIRE_OFFSET_PORT] | m[QUORVEL_WIRE_OFFSET_PORT + 1] << 8),
                  m[QUORVEL_WIRE_OFFSET_WRITER_MARK],
                  m[QUORVEL_WIRE_OFFSET_COMMAND_TYPE]};
}

int32_t Int32At(const std::vector<unsigned char>& message, size_t offset) {
    return static_cast<int32_t>(WireReader::LittleEndian32(&message[offset]));
}

// The reader's failure as one line that a person can follow in the bytes.
MalformedMessage Describe(const WireFailure& failure, const std::vector<unsigned char>& message) {
    const size_t at = failure.offset;
    const size_t left = message.size() - at;
    // A failure can lie at the very end of the message, where there is no tag to read; 0 then
    // stands in.
    const unsigned char tag = at < message.size() ? message[at] : 0;
    // A std::string must not be built from a null pointer, so an unknown tag gives empty text.
    const std::string type = TypeName(tag) ? TypeName(tag) : "";
    switch (failure.status) {
        case WireStatus::ShortHeader:
            return {at, "the message has " + std::to_string(message.size()) + " bytes, fewer than its 11-byte header"};
        case WireStatus::UnknownTag: return {at, "unknown type tag " + std::to_string(tag)};
        case WireStatus::CutShort: {
            std::string what = type + " element";
            // Starts from the tag and size byte alone. The value's size is added only when those
            // two are present, so an int32 cut within its value needs 2 + 4 = 6 bytes.
            size_t needs = QUORVEL_WIRE_FIXED_HEADER_LENGTH;
            if (tag == QUORVEL_WIRE_TAG_COMMAND) {
                what = "command header";
                needs = QUORVEL_WIRE_COMMAND_HEADER_LENGTH;
            } else if (tag == QUORVEL_WIRE_TAG_STRING) {
                what = "string header";
                needs = QUORVEL_WIRE_STRING_HEADER_LENGTH;
            } else if (left >= QUORVEL_WIRE_FIXED_HEADER_LENGTH) {
                needs += FixedSize(tag);
            }
            return {at, what + " is cut short: needs " + std::to_string(needs) + " bytes, " + std::to_string(left) +
                            " left"};
        }
        case WireStatus::WrongSize:
            return {at, type + " element has size byte " + std::to_string(message[at + 1]) + ", expected " +
                            std::to_string(FixedSize(tag))};
        case WireStatus::BadBool:
            return {at, "bool value byte " + std::to_string(message[at + 2]) + " is neither 0 nor 1"};
        case WireStatus::NegativeLength:
            // A string element is a tag, a mode byte and a four-byte length, so the length starts
            // at at + 2. A nested command has its count right after the tag, at at + 1.
            return {at, "negative string length " + std::to_string(Int32At(message, at + 2))};
        case WireStatus::LengthPastEnd:
            return {at, "string length " + std::to_string(Int32At(message, at + 2)) +
                            " passes the end of the message (" +
                            std::to_string(left - QUORVEL_WIRE_STRING_HEADER_LENGTH) + " bytes left)"};
        case WireStatus::Utf32String: return {at, "string mode 3 (UTF32) cannot be decoded"};
        case WireStatus::UnknownStringMode:
            return {at, "string mode " + std::to_string(message[at + 1]) + " is unknown"};
        case WireStatus::NegativeCount:
            return {at, "negative value count " + std::to_string(Int32At(message, at + 1)) + " of a nested command"};
        case WireStatus::TooDeep:
            return {at,
                    "commands are nested more than " + std::to_string(QUORVEL_WIRE_MAX_NESTING_DEPTH) + " levels deep"};
        case WireStatus::CountPastEnd:
            return {at, "the nested command at byte " + std::to_string(failure.commandOffset) + " announces " +
                            std::to_string(failure.announced) + " values, but the message ends after " +
                            std::to_string(failure.read)};
        default: return {at, "unreadable element"};
    }
}

Element ElementOf(const WireElement& read) {
    Element element;
    element.offset = read.offset;
    element.tag = read.tag;
    element.mode = read.mode;
    element.runtime = read.runtime;
    element.commandType = read.commandType;
    // Copies the value, so the tree does not depend on the reader's pointer. An element without a
    // value keeps empty bytes; a command's payload is filled later by Parse.
    if (read.value != nullptr) {
        element.bytes.assign(read.value, read.value + read.length);
    }
    return element;
}

}  // namespace

Message Parse(const std::vector<unsigned char>& message) {
    WireReader reader(message);
    if (reader.CheckHeader() != WireStatus::Ok) {
        throw Describe(reader.Failure(), message);
    }
    Message parsed{ParseHeader(message), Element{}};
    // The root has no element of its own in the message, so its codes come from the header.
    parsed.root.runtime = parsed.header.runtime;
    parsed.root.commandType = parsed.header.commandType;
    // The commands still being filled, indexed by depth. A pointer stays valid while its
    // command is open: only the innermost open command's payload grows.
    std::vector<Element*> open{&parsed.root};
    WireElement read;
    WireStatus status;
    while ((status = reader.Next(read)) == WireStatus::Ok) {
        // Drops the commands that ended before this element. This must come before push_back,
        // which may move the holder's earlier values and so invalidate pointers to them. For
        // int32, command {bool}, string the depths are 0, 0, 1, 0, and the string finds only the
        // root open. The depth must never exceed the innermost open command, as resize would then
        // add a null pointer.
        open.resize(read.depth + 1);
        Element& holder = *open.back();
        holder.payload.push_back(ElementOf(read));
        if (read.tag == QUORVEL_WIRE_TAG_COMMAND) {
            open.push_back(&holder.payload.back());
        }
    }
    // Any status but End is a failure, and the tree built so far is discarded.
    if (status != WireStatus::End) {
        throw Describe(reader.Failure(), message);
    }
    return parsed;
}

const char* TypeName(unsigned char tag) {
    return QuorvelWireTypeName(tag);
}

size_t FixedSize(unsigned char tag) {
    return QuorvelWireValueSize(tag);
}

uint64_t LittleEndian(const std::vector<unsigned char>& bytes) {
    uint64_t value = 0;
    // Goes from the last byte to the first: {0x10, 0x27} gives 0x27, then 0x2710, which is 10000.
    // Empty input gives 0. Beyond eight bytes only the first eight count, which is harmless for
    // strings because callers ignore the number there.
    for (size_t i = bytes.size(); i-- > 0;) {
        value = value << 8 | bytes[i];
    }
    return value;
}

namespace {

std::optional<std::string> Named(const char* name) {
    // Keeps null from reaching the std::string constructor, where it is undefined behaviour.
    return name ? std::optional<std::string>(name) : std::nullopt;
}

}  // namespace

// The Encoder passes this function and its siblings for command and connection types as pointers
// to CodeField, so their signatures must stay the same.
std::optional<std::string> RuntimeName(unsigned char code) {
    return Named(QuorvelWireRuntimeName(code));
}

std::optional<std::string> CommandTypeName(unsigned char code) {
    return Named(QuorvelWireCommandTypeName(code));
}

std::optional<std::string> ConnectionTypeName(unsigned char code) {
    return Named(QuorvelWireConnectionTypeName(code));
}

std::optional<std::string> StringModeName(unsigned char code) {
    return Named(QuorvelWireStringModeName(code));
}

}  // namespace QuorvelWireText::Tree
