#pragma once

#include <cstddef>
#include <istream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Readable forms of wire messages: an indented text tree, a JSON form of the command tree
// and hex text. The reader here is the inspector's own: it accepts exactly the messages the
// bridges' decoders accept, but has no side effects (no error log) and knows the byte offset
// of every element, so that a person can find each value in the bytes.
namespace QuorvelWireText {

// A message that breaks the wire format. what() is one line that names the byte offset.
class MalformedMessage : public std::runtime_error {
public:
    MalformedMessage(size_t offset, const std::string& problem);
    size_t Offset() const { return offset; }

private:
    size_t offset;
};

// Hex text or a JSON form that cannot be read. what() is one line that says where.
class BadInput : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The message as an indented tree: header fields by name, then every value with its type
// (strings with their mode) and byte offset, nested commands indented below their header.
std::string DescribeMessage(const std::vector<unsigned char>& message);

// The message as {"header": {...}, "command": {...}}; value nodes use the forms of the
// shared wire vectors (testdata/wire/vectors.json). MessageFromJson(MessageToJson(m)) == m.
nlohmann::ordered_json MessageToJson(const std::vector<unsigned char>& message);

// Reads JSON text as a JSON form. Refuses (BadInput "bad JSON: ...") text that is not JSON
// and JSON nested deeper than any JSON form of a message can be, before the deep value is
// built: copying or freeing such a value would take stack in proportion to its depth.
nlohmann::ordered_json ParseJsonForm(std::istream& in);

// Encodes a JSON form (see MessageToJson; "header" and each of its fields are optional).
std::vector<unsigned char> MessageFromJson(const nlohmann::ordered_json& form);

// Hex digit pairs, either case; white space anywhere is ignored.
std::vector<unsigned char> ParseHex(std::string_view text);

// Lower-case hex pairs separated by single spaces, e.g. "08 00 ff".
std::string ToHex(const std::vector<unsigned char>& bytes);

}  // namespace QuorvelWireText
