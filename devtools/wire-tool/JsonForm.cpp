/*
 * Converts messages to an editable JSON form and back. MessageToJson parses the bytes into a tree
 * and lets Node build the JSON recursively. In the other direction ParseJsonForm reads the text
 * with a nesting limit, and MessageFromJson runs an Encoder, which checks each field and appends
 * elements to its WireWriter in message order. Problems with the form are thrown as BadInput, with
 * the path of the offending field where there is one. Where a plain JSON value could lose
 * information, the form carries hex, a bit pattern or decimal text, and the Encoder prefers hex
 * and bits over "value".
 */
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "MessageTree.h"
#include "Text.h"
#include "WireText.h"
#include "core/protocol/WireWriter.h"

namespace QuorvelWireText {

namespace {

using json = nlohmann::ordered_json;
using namespace Tree;
using QuorvelNS::Cpp::Core::Protocol::WireWriter;

// ---- message -> JSON ----

std::string BitsText(uint64_t bits, int digits) {
    // Zero padding is required, as FloatBits accepts only the full 8 or 16 digits: a float 0 must
    // be "00000000".
    char text[24];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(bits));
    return text;
}

json StringNode(const Element& element) {
    json node{{"type", "string"}, {"mode", element.mode}};
    std::string text;
    if (element.mode == 2) {
        node["hex"] = ToHex(element.bytes);
        // For UTF-16 the hex is the exact content and the text is an aid to reading. The text is
        // left out when the bytes do not decode or their count is odd, since it could not stand
        // for all of them.
        if (Text::Utf16ToUtf8(element.bytes, text) && element.bytes.size() % 2 == 0) {
            node["value"] = text;
        }
    } else if (Text::IsUtf8(element.bytes)) {
        node["value"] = std::string(element.bytes.begin(), element.bytes.end());
    } else {
        // Bytes that are not UTF-8 cannot go into a JSON string, as the library refuses to dump
        // them, so they appear as hex alone.
        node["hex"] = ToHex(element.bytes);
    }
    return node;
}

// The bit pattern is exact; the number is there for reading (JSON has no NaN or infinity).
json FloatNode(const char* type, uint64_t bits, int digits, double value) {
    json node{{"type", type}, {"bits", BitsText(bits, digits)}};
    if (std::isfinite(value)) {
        node["value"] = value;
    }
    return node;
}

json Node(const Element& element) {
    const uint64_t raw = LittleEndian(element.bytes);
    const char* type = TypeName(element.tag);
    switch (element.tag) {
        case QUORVEL_WIRE_TAG_COMMAND: {
            // Starts as an explicit array: a default json is null, and an empty command would then
            // get a "payload" that the Encoder refuses.
            json payload = json::array();
            for (const Element& value : element.payload) {
                payload.push_back(Node(value));
            }
            return {{"type", type},
                    {"runtime", element.runtime},
                    {"commandType", element.commandType},
                    {"payload", payload}};
        }
        case QUORVEL_WIRE_TAG_STRING: return StringNode(element);
        case QUORVEL_WIRE_TAG_INT32: return {{"type", type}, {"value", static_cast<int32_t>(raw)}};
        case QUORVEL_WIRE_TAG_UINT32: return {{"type", type}, {"value", static_cast<uint32_t>(raw)}};
        // 64-bit integers are written as text because many JSON readers keep numbers as doubles,
        // which are exact only up to 2^53.
        case QUORVEL_WIRE_TAG_INT64: return {{"type", type}, {"value", std::to_string(static_cast<int64_t>(raw))}};
        case QUORVEL_WIRE_TAG_UINT64: return {{"type", type}, {"value", std::to_string(raw)}};
        case QUORVEL_WIRE_TAG_BOOL: return {{"type", type}, {"value", raw != 0}};
        case QUORVEL_WIRE_TAG_BYTE: return {{"type", type}, {"value", static_cast<uint8_t>(raw)}};
        case QUORVEL_WIRE_TAG_CHAR: return {{"type", type}, {"value", static_cast<int8_t>(raw)}};
        case QUORVEL_WIRE_TAG_FLOAT: return FloatNode(type, raw, 8, std::bit_cast<float>(static_cast<uint32_t>(raw)));
        case QUORVEL_WIRE_TAG_DOUBLE: return FloatNode(type, raw, 16, std::bit_cast<double>(raw));
    }
    return nullptr;  // not reached: Parse refuses unknown tags
}

// ---- JSON -> message ----

class Encoder {
public:
    std::vector<unsigned char> Encode(const json& form) {
        // The order of these checks matters: operator[] on a const json must not be given a
        // missing key, and value() throws a library exception on anything but an object.
        Require(form.is_object(), "", "expected an object with \"command\" and optionally \"header\"");
        Require(form.contains("command"), "", "\"command\" is missing");
        const json& command = form["command"];
        // The root's "type" may be left out; when given, it must be the text "command".
        Require(command.is_object() && (!command.contains("type") || command["type"] == "command"), "command",
                "expected a command node");
        const json header = form.value("header", json::object());
        Require(header.is_object(), "header", "expected an object");

        const unsigned char runtime = CodeField(command, "runtime", "command", RuntimeName, std::nullopt);
        const unsigned char runtimeVersion = Byte(header, "runtimeVersion", "header", 0);
        const unsigned char connectionType = CodeField(header, "connectionType", "header", ConnectionTypeName, 0);
        unsigned char address[4] = {0, 0, 0, 0};
        ReadAddress(header, address);
        const auto port = static_cast<uint16_t>(Number(header, "port", "header", 0, 65535, 0));
        const unsigned char writerMark = CodeField(header, "writerMark", "header", RuntimeName, 8);
        const unsigned char commandType = CodeField(command, "commandType", "command", CommandTypeName, std::nullopt);
        // The header carries the root command's runtime and command type but no value count; the
        // root's values simply follow. All header fields are checked by now.
        out.Header(runtime, runtimeVersion, connectionType, address, port, writerMark, commandType);
        WriteValues(command, "command");
        return out.Take();
    }

private:
    static void Require(bool condition, const std::string& path, const std::string& problem) {
        if (!condition) {
            // A typical text is "bad JSON form at command.payload[2].value: expected true or
            // false". The problem text is built by the caller even when the condition holds, so
            // its expression must be valid in both cases.
            throw BadInput("bad JSON form" + (path.empty() ? "" : " at " + path) + ": " + problem);
        }
    }

    static std::string At(const std::string& path, const std::string& key) {
        return path.empty() ? key : path + "." + key;
    }

    static int64_t Number(const json& object, const char* key, const std::string& path, int64_t min, int64_t max,
                          std::optional<int64_t> fallback) {
        if (!object.contains(key)) {
            // A fallback of std::nullopt, or {} at the call, makes the field mandatory; {} does
            // not mean 0 here.
            Require(fallback.has_value(), path, std::string("\"") + key + "\" is missing");
            return *fallback;
        }
        const json& field = object[key];
        // The last test catches unsigned numbers too large for int64_t: 18446744073709551615 would
        // convert to -1 and pass as an int32. Fractions such as 1.0 are refused because they are
        // not JSON integers.
        const bool inRange = field.is_number_integer() && field.get<int64_t>() >= min && field.get<int64_t>() <= max &&
                             !(field.is_number_unsigned() && field.get<uint64_t>() > static_cast<uint64_t>(max));
        Require(inRange, At(path, key),
                "expected an integer from " + std::to_string(min) + " to " + std::to_string(max));
        return field.get<int64_t>();
    }

    static unsigned char Byte(const json& object, const char* key, const std::string& path,
                              std::optional<int64_t> fallback) {
        return static_cast<unsigned char>(Number(object, key, path, 0, 255, fallback));
    }

    // A one-byte code given as a number or as the name of a known code.
    static unsigned char CodeField(const json& object, const char* key, const std::string& path,
                                   std::optional<std::string> (*nameOf)(unsigned char),
                                   std::optional<int64_t> fallback) {
        if (object.contains(key) && object[key].is_string()) {
            const auto name = object[key].get<std::string>();
            // Tries all 256 codes and takes the lowest whose name matches exactly. The counter is
            // an int because an unsigned char would wrap from 255 to 0 and never end the loop.
            for (int code = 0; code < 256; ++code) {
                if (nameOf(static_cast<unsigned char>(code)) == name) {
                    return static_cast<unsigned char>(code);
                }
            }
            Require(false, At(path, key), "unknown name \"" + name + "\"");
        }
        return Byte(object, key, path, fallback);
    }

    static void ReadAddress(const json& header, unsigned char (&octets)[4]) {
        if (!header.contains("address")) {
            return;
        }
        const json& field = header["address"];
        Require(field.is_string(), "header.address", "expected dotted decimal text such as \"127.0.0.1\"");
        const std::string text = field.get<std::string>();
        const char* p = text.data();
        const char* end = p + text.size();
        for (int octet = 0; octet < 4; ++octet) {
            unsigned value = 256;
            const auto result = std::from_chars(p, end, value);
            const bool separated = octet == 3 ? result.ptr == end : result.ptr != end && *result.ptr == '.';
            Require(result.ec == std::errc() && value < 256 && separated, "header.address",
                    "\"" + text + "\" is not four numbers from 0 to 255 separated by dots");
            octets[octet] = static_cast<unsigned char>(value);
            p = result.ptr + 1;
        }
    }

    // An absent payload is an empty one.
    static const json& Payload(const json& command, const std::string& path) {
        // Static because a reference to it is returned and WriteValues keeps its address. Both
        // branches below are const json lvalues, so the payload is referred to and not copied.
        static const json empty = json::array();
        const json& payload = command.contains("payload") ? command["payload"] : empty;
        Require(payload.is_array() && payload.size() <= INT32_MAX, At(path, "payload"), "expected an array");
        return payload;
    }

    // Depth first without recursion (a form may nest 1,000 commands): a nested command's
    // header is followed by its own values, then the enclosing command's next value.
    void WriteValues(const json& root, const std::string& rootPath) {
        struct OpenCommand {
            const json* payload;
            size_t next;
            std::string path;
        };
        // The stack holds one entry for each command still being written, with pointers into the
        // form, which must therefore stay unchanged. For a payload of int32, command {bool},
        // string, the elements go out as int32, command header, bool, string.
        std::vector<OpenCommand> open{{&Payload(root, rootPath), 0, At(rootPath, "payload")}};
        while (!open.empty()) {
            OpenCommand& top = open.back();
            if (top.next == top.payload->size()) {
                open.pop_back();
                continue;
            }
            // The index advances and the path is copied before anything is pushed, because
            // push_back may move the entries and leave top dangling.
            const size_t index = top.next++;
            const std::string path = top.path + "[" + std::to_string(index) + "]";
            const json& node = (*top.payload)[index];
            // With only the root open the size is 1, so a command directly in the root's payload
            // has level 1.
            if (WriteValue(node, path, open.size())) {
                open.push_back({&Payload(node, path), 0, At(path, "payload")});
            }
        }
    }

    // Writes the value's element; true for a nested command, whose values come next.
    // level: nesting level that a command written here would have.
    bool WriteValue(const json& node, const std::string& path, size_t level) {
        Require(node.is_object() && node.contains("type") && node["type"].is_string(), path,
                "expected a value node with a \"type\"");
        const std::string type = node["type"].get<std::string>();
        unsigned char tag = 0;
        // The bound is tested first, so no name is asked for beyond the last tag. An unknown type
        // ends the loop one past that tag, which the check below refuses.
        while (tag <= QUORVEL_WIRE_LAST_TAG && type != TypeName(tag)) {
            ++tag;
        }
        Require(tag <= QUORVEL_WIRE_LAST_TAG, At(path, "type"),
                "unknown type \"" + type +
                    "\" (command, string, int32, uint32, int64, uint64, bool, byte, char, float, double)");
        switch (tag) {
            case QUORVEL_WIRE_TAG_COMMAND: WriteCommandHeader(node, path, level); return true;
            case QUORVEL_WIRE_TAG_STRING: WriteString(node, path); return false;
            case QUORVEL_WIRE_TAG_INT32:
                // The cast through uint32_t keeps a negative number within four bytes: -1 becomes
                // 0xFFFFFFFF and not a 64-bit pattern. The char case does the same with uint8_t,
                // where -128 becomes 0x80.
                out.Fixed(tag, 4, static_cast<uint32_t>(Number(node, "value", path, INT32_MIN, INT32_MAX, {})));
                return false;
            case QUORVEL_WIRE_TAG_UINT32:
                out.Fixed(tag, 4, static_cast<uint64_t>(Number(node, "value", path, 0, UINT32_MAX, {})));
                return false;
            case QUORVEL_WIRE_TAG_INT64:
                out.Fixed(tag, 8, static_cast<uint64_t>(Integer64<int64_t>(node, path)));
                return false;
            case QUORVEL_WIRE_TAG_UINT64: out.Fixed(tag, 8, Integer64<uint64_t>(node, path)); return false;
            case QUORVEL_WIRE_TAG_BOOL: {
                Require(node.contains("value") && node["value"].is_boolean(), At(path, "value"),
                        "expected true or false");
                out.Fixed(tag, 1, node["value"].get<bool>() ? 1 : 0);
                return false;
            }
            case QUORVEL_WIRE_TAG_BYTE:
                out.Fixed(tag, 1, static_cast<uint64_t>(Number(node, "value", path, 0, 255, {})));
                return false;
            case QUORVEL_WIRE_TAG_CHAR:
                out.Fixed(tag, 1, static_cast<uint8_t>(Number(node, "value", path, -128, 127, {})));
                return false;
            case QUORVEL_WIRE_TAG_FLOAT: out.Fixed(tag, 4, FloatBits<float, uint32_t>(node, path)); return false;
            case QUORVEL_WIRE_TAG_DOUBLE: out.Fixed(tag, 8, FloatBits<double, uint64_t>(node, path)); return false;
        }
        return false;
    }

    void WriteCommandHeader(const json& node, const std::string& path, size_t level) {
        Require(level <= QUORVEL_WIRE_MAX_NESTING_DEPTH, path,
                "commands nested more than " + std::to_string(QUORVEL_WIRE_MAX_NESTING_DEPTH) +
                    " levels deep are refused by the bridges");
        // Counts the direct values only; those of deeper commands belong to their own headers.
        // WriteValues writes one element for each array entry, so the count matches what follows.
        // Payload has already limited the size to the int32 range.
        const auto count = static_cast<int32_t>(Payload(node, path).size());
        const unsigned char runtime = CodeField(node, "runtime", path, RuntimeName, std::nullopt);
        const unsigned char commandType = CodeField(node, "commandType", path, CommandTypeName, std::nullopt);
        out.CommandHeader(count, runtime, commandType);
    }

    void WriteString(const json& node, const std::string& path) {
        const unsigned char mode = Byte(node, "mode", path, 0);
        Require(mode <= 2, At(path, "mode"), "expected 0 (ASCII), 1 (UTF8) or 2 (UTF16)");
        std::vector<unsigned char> text;
        // Hex wins over "value" and supplies the string's bytes as they are, so no text conversion
        // applies in any mode.
        if (node.contains("hex")) {
            Require(node["hex"].is_string(), At(path, "hex"), "expected hex text");
            try {
                text = ParseHex(node["hex"].get<std::string>());
            } catch (const BadInput& e) {
                // Throws again with the field's path, which ParseHex does not know.
                Require(false, At(path, "hex"), e.what());
            }
        } else {
            Require(node.contains("value") && node["value"].is_string(), path, "expected \"value\" text or \"hex\"");
            const std::string value = node["value"].get<std::string>();
            text = mode == 2 ? Text::Utf8ToUtf16(value) : std::vector<unsigned char>(value.begin(), value.end());
        }
        Require(text.size() <= INT32_MAX, path, "string too long");
        // The length counts bytes, not characters: "é" in mode 1 has length 2.
        out.StringHeader(mode, static_cast<int32_t>(text.size()));
        out.Bytes(text.data(), text.size());
    }

    // 64-bit integers as decimal text (as in the shared vectors) or as JSON integers.
    template <typename Int>
    static Int Integer64(const json& node, const std::string& path) {
        const std::string where = At(path, "value");
        Require(node.contains("value"), path, "\"value\" is missing");
        const json& field = node["value"];
        if (field.is_string()) {
            const std::string text = field.get<std::string>();
            Int value{};
            const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
            // The whole text must be consumed, so "12x" and " 12" are refused, as are a leading
            // plus sign, an overflow and a minus sign for uint64.
            Require(result.ec == std::errc() && result.ptr == text.data() + text.size(), where,
                    "\"" + text + "\" is not a decimal " + (std::is_signed_v<Int> ? "int64" : "uint64"));
            return value;
        }
        // The parser stores non-negative integers as unsigned and negative ones as signed. An
        // int64 must therefore refuse unsigned values above INT64_MAX, which would turn negative,
        // and a uint64 must refuse negative ones.
        const bool fits =
            std::is_signed_v<Int>
                ? field.is_number_integer() && !(field.is_number_unsigned() && field.get<uint64_t>() > INT64_MAX)
                : field.is_number_unsigned() || (field.is_number_integer() && field.get<int64_t>() >= 0);
        Require(
            fits, where,
            std::string("expected a ") + (std::is_signed_v<Int> ? "int64" : "uint64") + " as decimal text or integer");
        return field.get<Int>();
    }

    // "bits" (the IEEE 754 bit pattern in hex) wins over "value" (a JSON number).
    template <typename Float, typename Bits>
    static uint64_t FloatBits(const json& node, const std::string& path) {
        if (node.contains("bits")) {
            const json& field = node["bits"];
            // Anything but a string becomes empty text and fails the length check below. A "0x"
            // prefix is refused too, as from_chars does not accept one.
            const std::string text = field.is_string() ? field.get<std::string>() : "";
            Bits bits{};
            const auto result = std::from_chars(text.data(), text.data() + text.size(), bits, 16);
            Require(
                text.size() == 2 * sizeof(Bits) && result.ec == std::errc() && result.ptr == text.data() + text.size(),
                At(path, "bits"), "expected " + std::to_string(2 * sizeof(Bits)) + " hex digits");
            return bits;
        }
        Require(node.contains("value") && node["value"].is_number(), path, "expected \"bits\" or a number \"value\"");
        // Narrows to Float first, because bit_cast needs both types to have the same size: the
        // number 1 as a float gives 0x3f800000.
        return std::bit_cast<Bits>(static_cast<Float>(node["value"].get<double>()));
    }

    WireWriter out;
};

}  // namespace

// The form {"command": {"payload": [ {value} ... nests two levels per command level, below
// the form's object and its "command" object; a value node holds no deeper structure.
constexpr size_t MaxFormDepth = 2 * QUORVEL_WIRE_MAX_NESTING_DEPTH + 4;

// Refuses deep nesting while the text is still being read, before a huge tree exists. The depth
// starts at 0 for the outermost value: with a limit of 1,000 nested commands MaxFormDepth is 2004,
// so an array or object opening at depth 2003 passes and one at 2004 throws. Returning true keeps
// the value; false would silently drop it. Text after the JSON value is an error as well.
json ParseJsonForm(std::istream& in) {
    const json::parser_callback_t refuseDeepValues = [](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            static_cast<size_t>(depth) >= MaxFormDepth) {
            throw BadInput("bad JSON: nested more than " + std::to_string(MaxFormDepth) +
                           " levels deep, deeper than any form of a message");
        }
        return true;
    };
    try {
        return json::parse(in, refuseDeepValues);
    } catch (const json::exception& e) {
        throw BadInput(std::string("bad JSON: ") + e.what());
    }
}

json MessageToJson(const std::vector<unsigned char>& message) {
    const Message parsed = Parse(message);
    const Header& h = parsed.header;
    const std::string address = std::to_string(h.address[0]) + "." + std::to_string(h.address[1]) + "." +
                                std::to_string(h.address[2]) + "." + std::to_string(h.address[3]);
    // The runtime and command type appear under "command" and not under "header", since that is
    // where Encode looks for them. Codes are written as numbers, so unknown ones also survive the
    // way back.
    return {{"header",
             {{"runtimeVersion", h.runtimeVersion},
              {"connectionType", h.connectionType},
              {"address", address},
              {"port", h.port},
              {"writerMark", h.writerMark}}},
            {"command", Node(parsed.root)}};
}

std::vector<unsigned char> MessageFromJson(const json& form) {
    return Encoder().Encode(form);
}

}  // namespace QuorvelWireText
