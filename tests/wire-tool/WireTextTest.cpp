/*
 * Checks the conversions between a binary wire message and its readable forms: a tree of text, a
 * JSON form and spaced hex. Messages are written as hex text, turned into bytes by ParseHex and
 * given to DescribeMessage, or built from JSON by MessageFromJson and compared through ToHex, so
 * that a mismatch prints readable bytes. Tables pair an input with its exact expected text, which
 * pins the wording of an error together with its byte offset or JSON path. The fixture-based tests
 * take their messages from a shared JSON file instead.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "WireText.h"

namespace {

using Bytes = std::vector<unsigned char>;
using json = nlohmann::ordered_json;
using namespace QuorvelWireText;

// An 11-byte header; a nested command at byte 11 (tag, 4-byte value count, runtime, command type:
// 7 bytes); its one value, the string at byte 18 (tag, mode, 4-byte length, 2 characters: 8
// bytes); then a byte element at byte 26 (tag, size, value). 11 + 7 + 8 + 3 = 29. The nested count
// of 1 is what puts the last element in the outer payload.
const std::string Example29 = "08 00 00 00 00 00 00 00 00 08 01 00 01 00 00 00 08 06 01 00 02 00 00 00 61 62 05 01 ff";
// Exactly 11 bytes, so hex appended to it starts at byte 11; the offsets expected below rest on
// this length.
const std::string Header = "08 00 00 00 00 00 00 00 00 08 01 ";

// What describing the message throws, or "" when it is accepted.
std::string DescribeError(const std::string& hex) {
    // Only MalformedMessage counts as a refusal; an exception of an unrelated type leaves the
    // function and fails the test.
    try {
        DescribeMessage(ParseHex(hex));
        return "";
    } catch (const MalformedMessage& e) {
        return e.what();
    }
}

// The line that describes the first value of a message with the given payload.
std::string FirstValueLine(const std::string& payloadHex) {
    const std::string text = DescribeMessage(ParseHex(Header + payloadHex));
    // No header line contains this text, so the first match is the first payload value, and for a
    // nested command the outer line rather than a child. Without any value, start is npos and
    // substr throws std::out_of_range.
    const auto start = text.find("[0] ");
    return text.substr(start, text.find('\n', start) - start);
}

TEST(DescribeMessage, ShowsTheExampleAsATree) {
    EXPECT_EQ(DescribeMessage(ParseHex(Example29)),
              "message, 29 bytes\n"
              "  target runtime   8 (Cpp)\n"
              "  runtime version  0\n"
              "  connection type  0 (InMemory)\n"
              "  address          0.0.0.0:0\n"
              "  writer mark      8 (Cpp)\n"
              "  command type     1 (LoadLibrary)\n"
              "  payload, 2 values\n"
              "    [0] @11 command, runtime 8 (Cpp), command type 6 (GetType), 1 value\n"
              "        [0] @18 string, mode 0 (ASCII), 2 bytes: \"ab\"\n"
              "    [1] @26 byte 255 (0xff)\n");
}

TEST(DescribeMessage, ShowsHeaderFieldsAndUnknownCodesAsNumbers) {
    // Codes 42, 7 and 9 have no name, and the line break in each search text proves that nothing
    // follows the number. The port is stored low byte first: 90 1f is 0x1f90, or 8080.
    const std::string text = DescribeMessage(ParseHex("2a 05 07 0a 01 02 03 90 1f 01 09"));
    EXPECT_NE(text.find("target runtime   42\n"), std::string::npos) << text;
    EXPECT_NE(text.find("runtime version  5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("connection type  7\n"), std::string::npos) << text;
    EXPECT_NE(text.find("address          10.1.2.3:8080\n"), std::string::npos) << text;
    EXPECT_NE(text.find("writer mark      1 (Go)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("command type     9\n"), std::string::npos) << text;
    EXPECT_NE(text.find("payload, 0 values\n"), std::string::npos) << text;
}

TEST(DescribeMessage, ShowsEveryValueKind) {
    // The same ff bytes stand under signed and unsigned tags, so a mix-up shows as -1 against
    // 4294967295. Floats carry their bits because "nan" alone would lose the payload of 7fc00001.
    // String lengths count bytes, also in UTF16: 3 bytes are one unit and an odd byte. There 3d d8
    // 00 de is a surrogate pair and becomes one character, while the lone 00 d8 after it is
    // escaped.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"02 04 ff ff ff ff", "[0] @11 int32 -1"},
        {"0a 04 ff ff ff ff", "[0] @11 uint32 4294967295"},
        {"07 08 ff ff ff ff ff ff ff ff", "[0] @11 int64 -1"},
        {"09 08 ff ff ff ff ff ff ff ff", "[0] @11 uint64 18446744073709551615"},
        {"03 01 00", "[0] @11 bool false"},
        {"05 01 07", "[0] @11 byte 7 (0x07)"},
        {"06 01 41", "[0] @11 char 65 (0x41) 'A'"},
        {"06 01 ff", "[0] @11 char -1 (0xff)"},
        {"04 04 00 00 c0 3f", "[0] @11 float 1.5 (bits 3fc00000)"},
        {"04 04 01 00 c0 7f", "[0] @11 float nan (bits 7fc00001)"},
        {"08 08 00 00 00 00 00 00 f0 3f", "[0] @11 double 1 (bits 3ff0000000000000)"},
        {"01 00 00 00 00 00", "[0] @11 string, mode 0 (ASCII), 0 bytes: \"\""},
        {"01 01 02 00 00 00 c3 a9", "[0] @11 string, mode 1 (UTF8), 2 bytes: \"\xc3\xa9\""},
        {"01 00 04 00 00 00 22 0a ff 5c", "[0] @11 string, mode 0 (ASCII), 4 bytes: \"\\\"\\n\\xff\\\\\""},
        {"01 02 03 00 00 00 41 00 42", "[0] @11 string, mode 2 (UTF16), 3 bytes: \"A\" (odd last byte ignored)"},
        {"01 02 06 00 00 00 3d d8 00 de 00 d8", "[0] @11 string, mode 2 (UTF16), 6 bytes: \"\xf0\x9f\x98\x80\\ud800\""},
        {"00 00 00 00 00 01 00", "[0] @11 command, runtime 1 (Go), command type 0 (Value), 0 values"},
    };
    for (const auto& [payload, line] : cases) {
        EXPECT_EQ(FirstValueLine(payload), line) << payload;
    }
}

TEST(DescribeMessage, RefusesMalformedMessagesNamingTheOffset) {
    // The offset is mostly where the refused element starts, not the faulty byte itself: a bad
    // bool value at byte 13 is reported at 11. A message shorter than its header and a nested
    // command that runs out of values are reported where the bytes end, for the latter at 11 + 7 +
    // 3 = 21.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"08 00", "malformed message at byte 2: the message has 2 bytes, fewer than its 11-byte header"},
        {Example29.substr(0, Example29.size() - 3),
         "malformed message at byte 26: byte element is cut short: needs 3 bytes, 2 left"},
        {Header + "0b 01 00", "malformed message at byte 11: unknown type tag 11"},
        {Header + "03 04 01 00 00 00", "malformed message at byte 11: bool element has size byte 4, expected 1"},
        {Header + "03 01 02", "malformed message at byte 11: bool value byte 2 is neither 0 nor 1"},
        {Header + "01 00 05 00 00 00 61",
         "malformed message at byte 11: string length 5 passes the end of the message (1 bytes left)"},
        {Header + "01 00 ff ff ff ff", "malformed message at byte 11: negative string length -1"},
        {Header + "01 03 04 00 00 00 41 00 00 00",
         "malformed message at byte 11: string mode 3 (UTF32) cannot be decoded"},
        {Header + "01 09 01 00 00 00 41", "malformed message at byte 11: string mode 9 is unknown"},
        {Header + "00 01 00", "malformed message at byte 11: command header is cut short: needs 7 bytes, 3 left"},
        {Header + "00 ff ff ff ff 08 06", "malformed message at byte 11: negative value count -1 of a nested command"},
        {Header + "00 02 00 00 00 08 06 05 01 01",
         "malformed message at byte 21: the nested command at byte 11 announces 2 values, but the message ends after "
         "1"},
    };
    for (const auto& [hex, error] : cases) {
        EXPECT_EQ(DescribeError(hex), error) << hex;
    }
}

TEST(DescribeMessage, AcceptsNestingUpTo1000Levels) {
    // Each level but the last announces one value, the next command, and the last announces none.
    // A wrong count would get the message refused for another reason than its depth.
    const auto nested = [](size_t depth) {
        std::string hex = Header;
        for (size_t level = 1; level <= depth; ++level) {
            hex += level < depth ? "00 01 00 00 00 08 06 " : "00 00 00 00 00 08 06 ";
        }
        return hex;
    };
    EXPECT_EQ(DescribeError(nested(1000)), "");
    // Level 1 starts at byte 11 and each level takes 7 bytes, so level 1001 starts at 11 + 1000 *
    // 7 = 7011.
    EXPECT_EQ(DescribeError(nested(1001)),
              "malformed message at byte 7011: commands are nested more than 1000 levels deep");
}

// googletest builds a new fixture object for each test, so the vector file is read and parsed anew
// every time and no test sees another's copy.
class SharedVectors : public testing::Test {
protected:
    static json Load() {
        // If the file cannot be opened, json::parse finds no input and throws, so the tests fail
        // instead of looping over nothing.
        std::ifstream in(QUORVEL_WIRE_VECTORS);
        return json::parse(in);
    }
    // On a const object operator[] cannot add a missing key, and the library leaves such a lookup
    // undefined: keys read without contains() must be present in the file.
    const json vectors = Load();
};

// The inspector accepts exactly what the bridges' decoders accept.
TEST_F(SharedVectors, AcceptedAndRefusedLikeTheCodecs) {
    for (const auto& v : vectors["valid"]) {
        EXPECT_EQ(DescribeError(v["hex"]), "") << v["name"];
    }
    for (const auto& v : vectors["malformed"]) {
        EXPECT_NE(DescribeError(v["hex"]), "") << v["name"];
    }
}

TEST_F(SharedVectors, JsonFormRoundTripsEveryMessage) {
    for (const auto& v : vectors["valid"]) {
        const Bytes message = ParseHex(v["hex"].get<std::string>());
        const json form = MessageToJson(message);
        // The form passes through text and back before it is encoded, so a value that JSON text
        // cannot carry exactly would show up as different bytes.
        EXPECT_EQ(ToHex(MessageFromJson(json::parse(form.dump()))), ToHex(message)) << v["name"] << "\n" << form.dump();
    }
}

// A vector entry is itself a JSON form; encoding it gives what the C++ encoder writes.
TEST_F(SharedVectors, EncodingAVectorGivesTheCppEncoding) {
    for (const auto& v : vectors["valid"]) {
        // This entry is valid as bytes, yet its address text has no four-octet form, so there is
        // no encoding to compare and the loop moves on.
        if (v["header"]["address"] == "256.1.2.3") {
            EXPECT_THROW(MessageFromJson(v), BadInput) << "an address octet above 255 is refused";
            continue;
        }
        // Where encodedHex is present it takes precedence, since a message may be accepted in one
        // byte form and written in another. The entry goes in whole, so MessageFromJson has to
        // tolerate extra keys such as name and hex beside header and command.
        const std::string expected = v.contains("encodedHex") ? v["encodedHex"] : v["hex"];
        EXPECT_EQ(ToHex(MessageFromJson(v)), ToHex(ParseHex(expected))) << v["name"];
    }
}

TEST(MessageFromJson, ReadsNamesDefaultsAndNumbersForReadability) {
    // The first header byte comes from command.runtime, not from the header object: Go gives 01.
    // Port 258 is 0x0102, written as 02 01. A string without a mode is ASCII, and the two UTF16
    // characters have length 4, in bytes. For the float, bits wins over value, which keeps the NaN
    // payload.
    const json form = json::parse(R"({
      "header": {"connectionType": "Tcp", "writerMark": "Go", "address": "127.0.0.1", "port": 258},
      "command": {"runtime": "Go", "commandType": "InvokeStaticMethod", "payload": [
        {"type": "string", "value": "Echo"},
        {"type": "string", "mode": 2, "value": "A\u00e9"},
        {"type": "int64", "value": -2},
        {"type": "uint64", "value": "18446744073709551615"},
        {"type": "double", "value": 1.0},
        {"type": "float", "bits": "7fc00001", "value": 0},
        {"type": "command", "runtime": 8, "commandType": 6}
      ]}})");
    EXPECT_EQ(ToHex(MessageFromJson(form)),
              "01 00 01 7f 00 00 01 02 01 01 02 "
              "01 00 04 00 00 00 45 63 68 6f "
              "01 02 04 00 00 00 41 00 e9 00 "
              "07 08 fe ff ff ff ff ff ff ff "
              "09 08 ff ff ff ff ff ff ff ff "
              "08 08 00 00 00 00 00 00 f0 3f "
              "04 04 01 00 c0 7f "
              "00 00 00 00 00 08 06");
    // Without a header object the writer mark is 8 and the version, connection type, address and
    // port are zero; without a payload no values follow, which leaves the 11 header bytes.
    EXPECT_EQ(ToHex(MessageFromJson(json::parse(R"({"command": {"runtime": 8, "commandType": 0}})"))),
              "08 00 00 00 00 00 00 00 00 08 00");
}

TEST(MessageFromJson, RefusesBadFormsNamingWhere) {
    // Limits are probed one step outside: 256 for a byte field, 2147483648 for an int32. The path
    // grows with the nesting, so the last case names payload[0].payload[0], followed by the hex
    // parser's own error text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"([])", "bad JSON form: expected an object with \"command\" and optionally \"header\""},
        {R"({"header": {}})", "bad JSON form: \"command\" is missing"},
        {R"({"command": {"commandType": 1}})", "bad JSON form at command: \"runtime\" is missing"},
        {R"({"command": {"runtime": "Java", "commandType": 1}})",
         "bad JSON form at command.runtime: unknown name \"Java\""},
        {R"({"command": {"runtime": 8, "commandType": 256}})",
         "bad JSON form at command.commandType: expected an integer from 0 to 255"},
        {R"({"header": {"address": "1.2.3"}, "command": {"runtime": 8, "commandType": 1}})",
         "bad JSON form at header.address: \"1.2.3\" is not four numbers from 0 to 255 separated by dots"},
        {R"({"command": {"runtime": 8, "commandType": 1, "payload": [{"type": "short", "value": 1}]}})",
         "bad JSON form at command.payload[0].type: unknown type \"short\" (command, string, int32, uint32, int64, "
         "uint64, bool, byte, char, float, double)"},
        {R"({"command": {"runtime": 8, "commandType": 1, "payload": [{"type": "int32", "value": 2147483648}]}})",
         "bad JSON form at command.payload[0].value: expected an integer from -2147483648 to 2147483647"},
        {R"({"command": {"runtime": 8, "commandType": 1, "payload": [{"type": "uint64", "value": "-1"}]}})",
         "bad JSON form at command.payload[0].value: \"-1\" is not a decimal uint64"},
        {R"({"command": {"runtime": 8, "commandType": 1, "payload": [{"type": "float", "bits": "3f80"}]}})",
         "bad JSON form at command.payload[0].bits: expected 8 hex digits"},
        {R"({"command": {"runtime": 8, "commandType": 1, "payload": [{"type": "string", "mode": 3, "value": "a"}]}})",
         "bad JSON form at command.payload[0].mode: expected 0 (ASCII), 1 (UTF8) or 2 (UTF16)"},
        {R"({"command": {"runtime": 8, "commandType": 1, "payload": [{"type": "command", "runtime": 8, "commandType": 1,
             "payload": [{"type": "string", "hex": "6"}]}]}})",
         "bad JSON form at command.payload[0].payload[0].hex: bad hex: odd number of hex digits (the last byte has one "
         "digit)"},
    };
    for (const auto& [form, error] : cases) {
        try {
            MessageFromJson(json::parse(form));
            ADD_FAILURE() << "accepted: " << form;
        } catch (const BadInput& e) {
            EXPECT_EQ(std::string(e.what()), error);
        }
    }
}

// A field of the wrong JSON kind is the form's fault, named like any other, never the JSON
// library's type error.
TEST(MessageFromJson, RefusesFieldsOfTheWrongKindNamingWhere) {
    const auto command = [](const std::string& payload) {
        return R"({"command": {"runtime": 8, "commandType": 1, "payload": [)" + payload + "]}}";
    };
    // The outer command may omit "type", but one that is present must be right, so even null is
    // refused. Quoted numbers are refused for port, mode, int32 and double, while int64 and uint64
    // take decimal text as well as integers.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"command": {"type": 1}})", "bad JSON form at command: expected a command node"},
        {R"({"command": {"type": null, "runtime": 8, "commandType": 1}})",
         "bad JSON form at command: expected a command node"},
        {R"({"command": []})", "bad JSON form at command: expected a command node"},
        {R"({"header": [], "command": {"runtime": 8, "commandType": 1}})",
         "bad JSON form at header: expected an object"},
        {R"({"header": {"port": "80"}, "command": {"runtime": 8, "commandType": 1}})",
         "bad JSON form at header.port: expected an integer from 0 to 65535"},
        {R"({"header": {"address": [127, 0, 0, 1]}, "command": {"runtime": 8, "commandType": 1}})",
         "bad JSON form at header.address: expected dotted decimal text such as \"127.0.0.1\""},
        {R"({"command": {"runtime": true, "commandType": 1}})",
         "bad JSON form at command.runtime: expected an integer from 0 to 255"},
        {R"({"command": {"runtime": 8, "commandType": 1.5}})",
         "bad JSON form at command.commandType: expected an integer from 0 to 255"},
        {R"({"command": {"runtime": 8, "commandType": 1, "payload": {}}})",
         "bad JSON form at command.payload: expected an array"},
        {command(R"(7)"), "bad JSON form at command.payload[0]: expected a value node with a \"type\""},
        {command(R"({"type": ["int32"]})"),
         "bad JSON form at command.payload[0]: expected a value node with a \"type\""},
        {command(R"({"type": "int32", "value": "1"})"),
         "bad JSON form at command.payload[0].value: expected an integer from -2147483648 to 2147483647"},
        {command(R"({"type": "int64", "value": 1.5})"),
         "bad JSON form at command.payload[0].value: expected a int64 as decimal text or integer"},
        {command(R"({"type": "uint64", "value": -1})"),
         "bad JSON form at command.payload[0].value: expected a uint64 as decimal text or integer"},
        {command(R"({"type": "bool", "value": 1})"),
         "bad JSON form at command.payload[0].value: expected true or false"},
        {command(R"({"type": "double", "bits": 0})"),
         "bad JSON form at command.payload[0].bits: expected 16 hex digits"},
        {command(R"({"type": "double", "value": "1"})"),
         "bad JSON form at command.payload[0]: expected \"bits\" or a number \"value\""},
        {command(R"({"type": "string", "mode": "2", "value": "a"})"),
         "bad JSON form at command.payload[0].mode: expected an integer from 0 to 255"},
        {command(R"({"type": "string", "value": 1})"),
         "bad JSON form at command.payload[0]: expected \"value\" text or \"hex\""},
        {command(R"({"type": "string", "hex": 65})"), "bad JSON form at command.payload[0].hex: expected hex text"},
        {command(R"({"type": "command", "runtime": 8, "commandType": 1, "payload": "none"})"),
         "bad JSON form at command.payload[0].payload: expected an array"},
    };
    for (const auto& [form, error] : cases) {
        try {
            MessageFromJson(json::parse(form));
            ADD_FAILURE() << "accepted: " << form;
        } catch (const BadInput& e) {
            EXPECT_EQ(std::string(e.what()), error) << form;
        } catch (const std::exception& e) {
            // Handlers are tried in order, so the BadInput one has to come first. This one turns
            // another standard exception into a failure that names the form, and the rest of the
            // table still runs.
            ADD_FAILURE() << "not BadInput for " << form << ": " << e.what();
        }
    }
}

TEST(MessageFromJson, RefusesNestingTheBridgesRefuse) {
    const auto nested = [](int depth) {
        json root = {{"runtime", 8}, {"commandType", 1}, {"payload", json::array()}};
        json* innermost = &root;
        for (int level = 0; level < depth; ++level) {
            (*innermost)["payload"].push_back(
                {{"type", "command"}, {"runtime", 8}, {"commandType", 6}, {"payload", json::array()}});
            // The pointer stays valid because each payload array gets a single element and is not
            // changed again once the walk has moved below it.
            innermost = &(*innermost)["payload"][0];
        }
        return json{{"command", root}};
    };
    // The outer command becomes the 11-byte header and does not count as a level; each of the 1000
    // nested ones adds 7 bytes.
    EXPECT_EQ(MessageFromJson(nested(1000)).size(), 11u + 7 * 1000);
    EXPECT_THROW(MessageFromJson(nested(1001)), BadInput);
}

// The deepest form that can be encoded is read; anything deeper is refused while it is read.
TEST(ParseJsonForm, ReadsTheDeepestUsableFormAndRefusesDeeperJson) {
    const auto parse = [](const std::string& text) {
        std::istringstream in(text);
        return ParseJsonForm(in);
    };
    // JSON depth of this form: 3 for the root object, the command and its payload array, 2 for
    // each of the 1000 nested commands (object and array), and 1 for the int32 object. That is 3 +
    // 2000 + 1 = 2004, the limit named in the error below.
    std::string deepest = R"({"command": {"runtime": 8, "commandType": 1, "payload": [)";
    for (int level = 1; level <= 1000; ++level) {
        deepest += R"({"type": "command", "runtime": 8, "commandType": 6, "payload": [)";
    }
    // The spaces add length but no depth, and must not change the outcome.
    deepest += R"({"type": "int32", "value": 1})" + std::string(1000, ' ');
    for (int level = 1; level <= 1000; ++level) {
        deepest += "]}";
    }
    deepest += "]}}";
    EXPECT_EQ(MessageFromJson(parse(deepest)).size(), 11u + 7 * 1000 + 6);

    const std::string brackets = std::string(100000, '[') + std::string(100000, ']');
    // Three ways past the limit: bare brackets, brackets under a key inside the header, and the
    // deepest form wrapped once more, which makes 2005 levels, exactly one too many.
    for (const std::string& text :
         {brackets, R"({"header": {"x": )" + brackets + "}}", R"({"command": )" + deepest + "}"}) {
        try {
            parse(text);
            ADD_FAILURE() << "accepted " << text.substr(0, 40);
        } catch (const BadInput& e) {
            EXPECT_STREQ(e.what(), "bad JSON: nested more than 2004 levels deep, deeper than any form of a message");
        }
    }
    // Text that ends too early is also reported as BadInput, not as the JSON library's parse
    // error.
    EXPECT_THROW(parse(R"({"command": )"), BadInput);
}

TEST(Hex, ParsesPairsWithWhiteSpaceAndRefusesBadText) {
    EXPECT_EQ(ParseHex("08 0A\tff\n"), (Bytes{0x08, 0x0a, 0xff}));
    EXPECT_EQ(ParseHex("080aFF"), (Bytes{0x08, 0x0a, 0xff}));
    EXPECT_EQ(ParseHex(""), Bytes{});
    EXPECT_EQ(ToHex({0x08, 0x0a, 0xff}), "08 0a ff");
    EXPECT_EQ(ToHex({}), "");
    // Positions count the characters of the text from 0, spaces included: in "08 0g" the g is
    // character 4. A 0x prefix is not skipped: its 0 passes as a digit and the x is refused at 1.
    // A control byte is described in words rather than printed.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"08 0g", "bad hex at character 4: 'g' is not a hex digit"},
        {"0x08", "bad hex at character 1: 'x' is not a hex digit"},
        {"08 0", "bad hex: odd number of hex digits (the last byte has one digit)"},
        {"\x01", "bad hex at character 0: a control or non-ASCII byte is not a hex digit"},
    };
    for (const auto& [text, error] : bad) {
        try {
            ParseHex(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const BadInput& e) {
            EXPECT_EQ(std::string(e.what()), error);
        }
    }
}

}  // namespace
