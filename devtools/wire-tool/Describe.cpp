/*
 * Renders a message as indented text for a person to read. DescribeMessage first has Parse build
 * the whole tree, so a malformed message throws before any text is returned. It then prints the
 * header fields and hands the root command to WritePayload, which writes one line for each value
 * and calls itself for a nested command. ValueText turns the stored bytes of a value into a number
 * or quoted text according to its tag.
 */
#include <bit>
#include <charconv>
#include <cstdio>
#include <sstream>

#include "MessageTree.h"
#include "Text.h"
#include "WireText.h"

namespace QuorvelWireText {

namespace {

using namespace Tree;

// "8 (Cpp)" for a known code, "42" for another.
std::string Code(unsigned char code, const std::optional<std::string>& name) {
    return std::to_string(code) + (name ? " (" + *name + ")" : "");
}

std::string Count(size_t n, const char* singular, const char* plural) {
    return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

std::string Hex(uint64_t value, int digits) {
    // The largest request is 16 digits, which fits in 24 characters with the closing zero. Padding
    // keeps leading zeros: value 10 with 2 digits gives "0a".
    char text[24];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

template <typename Float>
std::string FloatText(Float value, uint64_t bits, int digits) {
    char text[64];
    // to_chars writes the shortest digits that read back as the same value and adds no closing
    // zero, so the string's end comes from result.ptr. The float 1 gives "1 (bits 3f800000)".
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr) + " (bits " + Hex(bits, digits) + ")";
}

std::string StringText(const Element& element) {
    std::string text = "string, mode " + Code(element.mode, StringModeName(element.mode)) + ", " +
                       Count(element.bytes.size(), "byte", "bytes") + ": ";
    // Only mode 2 is decoded as UTF-16; the other modes are quoted byte by byte.
    if (element.mode != 2) {
        return text + Text::QuoteBytes(element.bytes);
    }
    text += Text::QuoteUtf16(element.bytes);
    return element.bytes.size() % 2 ? text + " (odd last byte ignored)" : text;
}

std::string ValueText(const Element& element) {
    // The raw value is never sign-extended, so the casts below restore the sign: the int32 bytes
    // FF FF FF FF give 0xFFFFFFFF, which the cast to int32_t turns into -1.
    const uint64_t raw = LittleEndian(element.bytes);
    switch (element.tag) {
        case QUORVEL_WIRE_TAG_STRING: return StringText(element);
        case QUORVEL_WIRE_TAG_INT32: return "int32 " + std::to_string(static_cast<int32_t>(raw));
        case QUORVEL_WIRE_TAG_UINT32: return "uint32 " + std::to_string(static_cast<uint32_t>(raw));
        case QUORVEL_WIRE_TAG_INT64: return "int64 " + std::to_string(static_cast<int64_t>(raw));
        case QUORVEL_WIRE_TAG_UINT64: return "uint64 " + std::to_string(raw);
        case QUORVEL_WIRE_TAG_BOOL: return std::string("bool ") + (raw ? "true" : "false");
        case QUORVEL_WIRE_TAG_BYTE: return "byte " + std::to_string(raw) + " (0x" + Hex(raw, 2) + ")";
        case QUORVEL_WIRE_TAG_CHAR: {
            std::string text = "char " + std::to_string(static_cast<int8_t>(raw)) + " (0x" + Hex(raw, 2) + ")";
            // Only printable ASCII is also shown as a character: 0x41 gives "char 65 (0x41) 'A'",
            // while 0xFF gives "char -1 (0xff)".
            return raw >= 0x20 && raw < 0x7F ? text + " '" + static_cast<char>(raw) + "'" : text;
        }
        case QUORVEL_WIRE_TAG_FLOAT:
            return "float " + FloatText(std::bit_cast<float>(static_cast<uint32_t>(raw)), raw, 8);
        case QUORVEL_WIRE_TAG_DOUBLE: return "double " + FloatText(std::bit_cast<double>(raw), raw, 16);
    }
    return "command";  // not reached: commands are written by WriteCommand
}

std::string CommandText(const Element& command) {
    return "command, runtime " + Code(command.runtime, RuntimeName(command.runtime)) + ", command type " +
           Code(command.commandType, CommandTypeName(command.commandType)) + ", " +
           Count(command.payload.size(), "value", "values");
}

void WritePayload(std::ostringstream& out, const Element& command, const std::string& indent) {
    // Indexes restart at 0 in each command, and the offset after @ is the element's own position
    // in the message. A nested command's values are indented four more spaces, directly below its
    // line.
    for (size_t i = 0; i < command.payload.size(); ++i) {
        const Element& value = command.payload[i];
        out << indent << "[" << i << "] @" << value.offset << " ";
        if (value.tag == QUORVEL_WIRE_TAG_COMMAND) {
            out << CommandText(value) << "\n";
            WritePayload(out, value, indent + "    ");
        } else {
            out << ValueText(value) << "\n";
        }
    }
}

}  // namespace

std::string DescribeMessage(const std::vector<unsigned char>& message) {
    const Message parsed = Parse(message);
    const Header& h = parsed.header;
    std::ostringstream out;
    out << "message, " << Count(message.size(), "byte", "bytes") << "\n"
        << "  target runtime   " << Code(h.runtime, RuntimeName(h.runtime)) << "\n"
        << "  runtime version  " << static_cast<int>(h.runtimeVersion) << "\n"
        << "  connection type  " << Code(h.connectionType, ConnectionTypeName(h.connectionType)) << "\n"
        << "  address          " << static_cast<int>(h.address[0]) << "." << static_cast<int>(h.address[1]) << "."
        << static_cast<int>(h.address[2]) << "." << static_cast<int>(h.address[3]) << ":" << h.port << "\n"
        << "  writer mark      " << Code(h.writerMark, RuntimeName(h.writerMark)) << "\n"
        << "  command type     " << Code(h.commandType, CommandTypeName(h.commandType)) << "\n"
        << "  payload, " << Count(parsed.root.payload.size(), "value", "values") << "\n";
    WritePayload(out, parsed.root, "    ");
    return out.str();
}

}  // namespace QuorvelWireText
