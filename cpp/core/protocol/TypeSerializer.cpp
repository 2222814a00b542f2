/*
 * Builds the bytes of single values as separate vectors. The overloads for plain values and
 * strings go through Element, which creates a WireWriter, lets ValueWriter fill it and takes the
 * bytes out. WriteValueOrFindCommand and SerializeHeader instead write into a writer the caller
 * owns, so a whole message can share one. The throwing functions that ValueWriter's inline code
 * calls are defined here too.
 */
#include "core/protocol/TypeSerializer.h"

#include <climits>
#include <cstdint>

#include "QuorvelCppException.h"
#include "core/protocol/ValueWriter.h"

namespace QuorvelNS::Cpp::Core::Protocol {

using Command::Command;

namespace ValueWriter {

void StringTooLong() {
    throw QuorvelCppException("Error in TypeSerializer::Serialize. String is too long for its 32-bit length field.");
}

void NullTextPointer() {
    throw QuorvelCppException("Error in TypeSerializer::Serialize. Null character pointer.");
}

// The text of name() depends on the implementation; with libstdc++ it is a mangled name, such as
// "v" for an empty any, whose type is void.
void NoWireForm(const std::any& value) {
    throw QuorvelCppException(std::string("No type found in TypeSerializer::Serialize for type: ") +
                              value.type().name());
}

}  // namespace ValueWriter

namespace {

// size is the length of the whole element in bytes, header included.
template <typename T>
std::vector<unsigned char> Element(const T& value, size_t size) {
    WireWriter out(size);
    ValueWriter::Write(out, value);
    return out.Take();
}

template <typename CharT>
std::vector<unsigned char> StringElement(const std::basic_string<CharT>& value) {
    // value.size() counts code units, not bytes: a std::u16string of 5 units needs 10 bytes after
    // the header.
    return Element(value, QUORVEL_WIRE_STRING_HEADER_LENGTH + value.size() * sizeof(CharT));
}

}  // namespace

std::optional<const Command*> TypeSerializer::WriteValueOrFindCommand(WireWriter& out, const std::any& value) {
    return ValueWriter::WriteValueOrFindCommand(out, value);
}

// The sizes passed by the fixed-size overloads are a tag byte, a size byte and the value: 3 for
// one-byte values, 6 for 4-byte and 10 for 8-byte ones.
std::vector<unsigned char> TypeSerializer::Serialize(bool value) {
    return Element(value, 3);
}
std::vector<unsigned char> TypeSerializer::Serialize(unsigned char value) {
    return Element(value, 3);
}
std::vector<unsigned char> TypeSerializer::Serialize(char value) {
    return Element(value, 3);
}
std::vector<unsigned char> TypeSerializer::Serialize(int value) {
    return Element(value, 6);
}
std::vector<unsigned char> TypeSerializer::Serialize(unsigned int value) {
    return Element(value, 6);
}
std::vector<unsigned char> TypeSerializer::Serialize(int64_t value) {
    return Element(value, 10);
}
std::vector<unsigned char> TypeSerializer::Serialize(uint64_t value) {
    return Element(value, 10);
}
std::vector<unsigned char> TypeSerializer::Serialize(float value) {
    return Element(value, 6);
}
std::vector<unsigned char> TypeSerializer::Serialize(double value) {
    return Element(value, 10);
}
std::vector<unsigned char> TypeSerializer::Serialize(const std::string& value) {
    return StringElement(value);
}
std::vector<unsigned char> TypeSerializer::Serialize(const std::u8string& value) {
    return StringElement(value);
}
std::vector<unsigned char> TypeSerializer::Serialize(const std::u16string& value) {
    return StringElement(value);
}
std::vector<unsigned char> TypeSerializer::Serialize(const std::u32string& value) {
    return StringElement(value);
}
std::vector<unsigned char> TypeSerializer::Serialize(const std::wstring& value) {
    return StringElement(value);
}

std::vector<unsigned char> TypeSerializer::Serialize(const Command& command) {
    WireWriter out(QUORVEL_WIRE_COMMAND_HEADER_LENGTH);
    SerializeHeader(out, command);
    return out.Take();
}

void TypeSerializer::SerializeHeader(WireWriter& out, const Command& command) {
    // The count is read back as a signed 32-bit number and refused when negative, so a larger
    // payload must stop before the cast below. It covers direct values only; a nested command
    // counts as one.
    if (command.payload.size() > INT_MAX) {
        throw QuorvelCppException(
            "Error in TypeSerializer::Serialize. Command has too many values for its 32-bit count.");
    }
    out.CommandHeader(static_cast<int32_t>(command.payload.size()), static_cast<unsigned char>(command.runtime),
                      static_cast<unsigned char>(command.commandType));
}

// Only values with an element of their own; a nested command is not one.
std::vector<unsigned char> TypeSerializer::Serialize(const std::any& value) {
    WireWriter out(16);
    // This tests the optional, not the pointer in it, so a null shared command is refused like any
    // other command.
    if (WriteValueOrFindCommand(out, value)) {
        ValueWriter::NoWireForm(value);
    }
    return out.Take();
}

std::vector<unsigned char> TypeSerializer::SerializeSize(int size) {
    // Shifting the unsigned form keeps negative sizes well defined: 300 gives 2C 01 00 00, and -1
    // gives four FF bytes.
    const auto bits = static_cast<uint32_t>(size);
    return {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
            static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
}

}  // namespace QuorvelNS::Cpp::Core::Protocol
