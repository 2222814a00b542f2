// Runs every vector of testdata/wire/vectors.json (the file's README gives its schema):
// valid messages decode to their tree and the tree encodes back to the message; malformed
// messages fail with their exact error text.
#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <nlohmann/json.hpp>

#include "QuorvelCppException.h"
#include "TestSupport.h"
#include "core/protocol/CommandDeserializer.h"
#include "core/protocol/CommandSerializer.h"

namespace {

using nlohmann::json;
using QuorvelNS::Cpp::Core::Command::Command;
using QuorvelNS::Cpp::Core::Definitions::CommandType;
using QuorvelNS::Cpp::Core::Definitions::ConnectionType;
using QuorvelNS::Cpp::Core::Definitions::Runtime;
using QuorvelNS::Cpp::Core::Protocol::CommandDeserializer;
using QuorvelNS::Cpp::Core::Protocol::CommandSerializer;
using QuorvelTest::FromHex;
using QuorvelTest::ToHex;

// GoogleTest evaluates the ValuesIn arguments while it registers the tests, before any test body
// runs; the function-local static is ready whenever the first call comes and parses the file once.
// If the file cannot be opened, json::parse throws on the empty input.
const json& Vectors() {
    static const json vectors = [] {
        std::ifstream file(QUORVEL_WIRE_VECTORS);
        return json::parse(file);
    }();
    return vectors;
}

std::vector<json> Section(const char* name) {
    return Vectors().at(name).get<std::vector<json>>();
}

std::vector<json> GoReencoded() {
    std::vector<json> vectors;
    for (const auto& vector : Section("valid")) {
        if (vector.contains("goHex")) vectors.push_back(vector);
    }
    return vectors;
}

// GoogleTest allows only letters, digits and underscores here and wants unique names, so two
// vectors of a section must not differ in punctuation alone: "a-b" and "a b" both become a_b.
std::string VectorName(const testing::TestParamInfo<json>& info) {
    std::string name = info.param.at("name").get<std::string>();
    for (char& c : name) {
        // isalnum is undefined for negative values, which a plain char can have for bytes above
        // 7f.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

std::string HexDigits(const std::string& hex) {
    return ToHex(FromHex(hex));
}

// ---- decoded C++ values to tree nodes, in the canonical form of Canonical() ----

json StringNode(int mode, const std::vector<unsigned char>& bytes) {
    // Strings are held as hex because a JSON string must be valid UTF-8: dump() would throw on a
    // lone ff byte.
    return {{"type", "string"}, {"mode", mode}, {"hex", ToHex(bytes)}};
}

json ToNode(const std::any& value);

json CommandNode(const Command& command) {
    // Without array() an empty payload would stay null and differ from the [] that Canonical
    // makes.
    json payload = json::array();
    for (const auto& value : command.payload) {
        payload.push_back(ToNode(value));
    }
    return {{"type", "command"},
            {"runtime", static_cast<int>(command.runtime)},
            {"commandType", static_cast<int>(command.commandType)},
            {"payload", payload}};
}

template <typename T>
std::string BitsHex(T value) {
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    char text[17];
    std::snprintf(text, sizeof text, sizeof(T) == 4 ? "%08llx" : "%016llx",
                  static_cast<unsigned long long>(std::bit_cast<Bits>(value)));
    return text;
}

json ToNode(const std::any& value) {
    // any_cast on a pointer yields null unless the type matches exactly, so at most one branch
    // applies and their order does not matter. A nested command must be a non-null shared_ptr; one
    // held by value would end up as an unexpected kind.
    if (auto v = std::any_cast<std::shared_ptr<Command>>(&value)) return CommandNode(**v);
    if (auto v = std::any_cast<std::string>(&value)) return StringNode(0, {v->begin(), v->end()});
    if (auto v = std::any_cast<std::u8string>(&value)) return StringNode(1, {v->begin(), v->end()});
    if (auto v = std::any_cast<std::u16string>(&value)) {
        std::vector<unsigned char> bytes;
        for (char16_t unit : *v) {
            // Low byte first, as in the message: U+00E9 becomes e9 00.
            bytes.push_back(static_cast<unsigned char>(unit));
            bytes.push_back(static_cast<unsigned char>(unit >> 8));
        }
        return StringNode(2, bytes);
    }
    if (auto v = std::any_cast<int>(&value)) return {{"type", "int32"}, {"value", *v}};
    if (auto v = std::any_cast<unsigned int>(&value)) return {{"type", "uint32"}, {"value", *v}};
    if (auto v = std::any_cast<int64_t>(&value)) return {{"type", "int64"}, {"value", std::to_string(*v)}};
    if (auto v = std::any_cast<uint64_t>(&value)) return {{"type", "uint64"}, {"value", std::to_string(*v)}};
    if (auto v = std::any_cast<bool>(&value)) return {{"type", "bool"}, {"value", *v}};
    if (auto v = std::any_cast<unsigned char>(&value)) return {{"type", "byte"}, {"value", *v}};
    if (auto v = std::any_cast<char>(&value)) return {{"type", "char"}, {"value", static_cast<int>(*v)}};
    if (auto v = std::any_cast<float>(&value)) return {{"type", "float"}, {"bits", BitsHex(*v)}};
    if (auto v = std::any_cast<double>(&value)) return {{"type", "double"}, {"bits", BitsHex(*v)}};
    // An unknown kind becomes a node that matches no expected one, so the test fails with the type
    // name in its output.
    return {{"type", std::string("unexpected C++ kind ") + value.type().name()}};
}

// The string's bytes: "hex" when present, else the UTF-8 bytes of "value".
std::vector<unsigned char> StringBytes(const json& node) {
    // A mode 2 node needs "hex": "value" would give UTF-8 bytes, which ToValue would then pair up
    // as UTF-16 units.
    if (node.contains("hex")) return FromHex(node.at("hex").get<std::string>());
    const auto text = node.at("value").get<std::string>();
    return {text.begin(), text.end()};
}

// Expected node in the form ToNode produces: strings by their bytes, hex normalised.
json Canonical(const json& node) {
    const auto type = node.at("type").get<std::string>();
    if (type == "string") return StringNode(node.at("mode").get<int>(), StringBytes(node));
    // The bits are copied as text, so the vectors must write them as BitsHex does: lower case, 8
    // or 16 digits.
    if (type == "float" || type == "double") return {{"type", type}, {"bits", node.at("bits").get<std::string>()}};
    if (type != "command") return node;
    json canonical = node;
    canonical["payload"] = json::array();
    for (const auto& value : node.at("payload")) {
        canonical["payload"].push_back(Canonical(value));
    }
    return canonical;
}

// ---- tree nodes to C++ values ----

enum class Nesting { ByValue, BySharedPointer };
// AllUtf8 turns strings of any mode into std::u8string, which is written with mode 1; the bytes
// stay as they are, without conversion.
enum class Strings { AsGiven, AllUtf8 };

template <typename Unsigned>
Unsigned ParseBits(const json& node) {
    return static_cast<Unsigned>(std::stoull(node.at("bits").get<std::string>(), nullptr, 16));
}

Command ToCommand(const json& node, Nesting nesting, Strings strings);

// The reverse of ToNode. The C++ type put into the std::any decides the tag the serializer writes,
// so each branch must return exactly the type of its node.
std::any ToValue(const json& node, Nesting nesting, Strings strings) {
    const auto type = node.at("type").get<std::string>();
    if (type == "command") {
        Command command = ToCommand(node, nesting, strings);
        if (nesting == Nesting::ByValue) return command;
        return std::make_shared<Command>(std::move(command));
    }
    if (type == "string") {
        const auto bytes = StringBytes(node);
        const int mode = node.at("mode").get<int>();
        // Must come before the mode 0 test, or AllUtf8 would have no effect on plain strings.
        if (mode == 1 || strings == Strings::AllUtf8) return std::u8string(bytes.begin(), bytes.end());
        if (mode == 0) return std::string(bytes.begin(), bytes.end());
        std::u16string units;
        // The condition drops an odd last byte, as the decoder does (61 00 64 gives a single "a"),
        // and holds for an empty string, where size() - 1 would wrap around.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
        }
        return units;
    }
    if (type == "int32") return node.at("value").get<int>();
    if (type == "uint32") return node.at("value").get<unsigned int>();
    // std::stoll returns long long; without the cast the std::any would hold that type, which the
    // serializer refuses where int64_t is long.
    if (type == "int64") return static_cast<int64_t>(std::stoll(node.at("value").get<std::string>()));
    if (type == "uint64") return static_cast<uint64_t>(std::stoull(node.at("value").get<std::string>()));
    if (type == "bool") return node.at("value").get<bool>();
    if (type == "byte") return node.at("value").get<unsigned char>();
    if (type == "char") return static_cast<char>(node.at("value").get<int>());
    if (type == "float") return std::bit_cast<float>(ParseBits<uint32_t>(node));
    if (type == "double") return std::bit_cast<double>(ParseBits<uint64_t>(node));
    throw std::invalid_argument("unknown node type " + type);
}

Command ToCommand(const json& node, Nesting nesting, Strings strings) {
    std::deque<std::any> payload;
    for (const auto& value : node.at("payload")) {
        payload.push_back(ToValue(value, nesting, strings));
    }
    return Command(static_cast<Runtime>(node.at("runtime").get<int>()),
                   static_cast<CommandType>(node.at("commandType").get<int>()), std::move(payload));
}

// The tree holds only commands, so the other header fields come from the vector. The root is a
// shared_ptr in both modes; nesting concerns the commands below it.
std::string Encode(const json& vector, Nesting nesting, Strings strings = Strings::AsGiven) {
    const json& header = vector.at("header");
    const auto root = std::make_shared<Command>(ToCommand(vector.at("command"), nesting, strings));
    const ConnectionData connection{header.at("address").get<std::string>(), header.at("port").get<uint16_t>()};
    return ToHex(CommandSerializer().Encode(root, header.at("runtimeVersion").get<unsigned char>(),
                                            static_cast<ConnectionType>(header.at("connectionType").get<int>()),
                                            connection));
}

class ValidWireVector : public testing::TestWithParam<json> {};

TEST_P(ValidWireVector, DecodesToItsTree) {
    const auto root = CommandDeserializer(FromHex(GetParam().at("hex").get<std::string>())).Decode();
    // json objects keep their keys sorted, so equal trees give equal text; the indent spreads it
    // over lines, which makes a mismatch easier to find.
    EXPECT_EQ(CommandNode(*root).dump(1), Canonical(GetParam().at("command")).dump(1));
}

TEST_P(ValidWireVector, TreeEncodesToItsBytes) {
    const json& vector = GetParam();
    // encodedHex takes precedence for messages the encoder writes back differently; hex must be
    // present even then, since the default argument is evaluated in any case.
    const std::string expected = HexDigits(vector.value("encodedHex", vector.at("hex").get<std::string>()));
    EXPECT_EQ(Encode(vector, Nesting::ByValue), expected);
    EXPECT_EQ(Encode(vector, Nesting::BySharedPointer), expected);
}

INSTANTIATE_TEST_SUITE_P(Wire, ValidWireVector, testing::ValuesIn(Section("valid")), VectorName);

// The Go writer differs only in its writer mark (1) and in writing every string with mode 1;
// checking that here keeps the file's Go expectations consistent with its trees.
class GoReencodedWireVector : public testing::TestWithParam<json> {};

TEST_P(GoReencodedWireVector, GoBytesAreTheTreeInGoWriterForm) {
    const json& vector = GetParam();
    auto goBytes = FromHex(Encode(vector, Nesting::ByValue, Strings::AllUtf8));
    // Byte 9 follows runtime, version, connection type, four address bytes and two port bytes. The
    // C++ writer puts 8 there; the runtime bytes of the commands stay untouched.
    goBytes[9] = 1;
    EXPECT_EQ(ToHex(goBytes), HexDigits(vector.at("goHex").get<std::string>()));
}

INSTANTIATE_TEST_SUITE_P(Wire, GoReencodedWireVector, testing::ValuesIn(GoReencoded()), VectorName);

class MalformedWireVector : public testing::TestWithParam<json> {};

TEST_P(MalformedWireVector, FailsWithItsMessage) {
    const auto message = FromHex(GetParam().at("hex").get<std::string>());
    // Construction and decoding are both inside the lambda, so an error from either counts.
    EXPECT_EQ(QuorvelTest::ErrorOf([&] { CommandDeserializer(message).Decode(); }),
              GetParam().at("error").get<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Wire, MalformedWireVector, testing::ValuesIn(Section("malformed")), VectorName);

}  // namespace
