#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/definitions/WireFormat.h"

// The parsed form shared by the text tree and the JSON form: every element with its offset
// and raw value bytes, nothing converted yet. The bridge's own WireReader decides what is
// accepted; tags, sizes and names come from the one description of the wire layout.
namespace QuorvelWireText::Tree {

struct Header {
    unsigned char runtime;
    unsigned char runtimeVersion;
    unsigned char connectionType;
    std::array<unsigned char, 4> address;
    uint16_t port;
    unsigned char writerMark;
    unsigned char commandType;
};

struct Element {
    size_t offset = 0;
    unsigned char tag = QUORVEL_WIRE_TAG_COMMAND;
    // String mode (strings only).
    unsigned char mode = 0;
    // Runtime and command type (commands only).
    unsigned char runtime = 0;
    unsigned char commandType = 0;
    // Value bytes of a fixed-size element, little-endian; the bytes of a string.
    std::vector<unsigned char> bytes;
    // Values of a command.
    std::vector<Element> payload;
};

struct Message {
    Header header;
    // A command element at offset 0 holding the header's runtime and command type.
    Element root;
};

// Throws MalformedMessage for anything the bridges' decoders refuse.
Message Parse(const std::vector<unsigned char>& message);

// "command", "string", "int32", ... (the type names of the shared wire vectors); nullptr
// for an unknown tag.
const char* TypeName(unsigned char tag);
// Number of value bytes of a fixed-size type, 0 for command and string.
size_t FixedSize(unsigned char tag);
// Little-endian value bytes as an unsigned number.
uint64_t LittleEndian(const std::vector<unsigned char>& bytes);

// Names of the codes this system knows; nullopt for others.
std::optional<std::string> RuntimeName(unsigned char code);
std::optional<std::string> CommandTypeName(unsigned char code);
std::optional<std::string> ConnectionTypeName(unsigned char code);
std::optional<std::string> StringModeName(unsigned char code);

}  // namespace QuorvelWireText::Tree
