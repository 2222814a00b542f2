// Cross-runtime conformance: the C++ and Go codecs decode and re-encode the same messages,
// and their outputs must agree with each other byte for byte, up to the Go codec's
// documented differences (writer mark 1, every string written with mode 1, UTF-16 strings
// refused). Each codec's own tests check it against the expected bytes; this test checks
// the two against each other, and feeds each codec's output to the other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <any>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "WireText.h"
#include "core/definitions/WireFormat.h"
#include "core/protocol/CommandDeserializer.h"
#include "core/protocol/CommandSerializer.h"

namespace {

using Bytes = std::vector<unsigned char>;
using QuorvelNS::Cpp::Core::Command::Command;
using QuorvelNS::Cpp::Core::Definitions::ConnectionType;
using QuorvelNS::Cpp::Core::Protocol::CommandDeserializer;
using QuorvelNS::Cpp::Core::Protocol::CommandSerializer;
using QuorvelWireText::ParseHex;
using QuorvelWireText::ToHex;

struct Message {
    std::string name;
    Bytes bytes;
};

// The shared vectors, plus nesting at the depth limit and one level beyond it.
struct Messages {
    std::vector<Message> valid;
    std::vector<Message> malformed;
};

Bytes NestedCommands(size_t depth) {
    Bytes message{8, 0, 0, 0, 0, 0, 0, 0, 0, 8, 1};
    for (size_t level = 0; level < depth; ++level) {
        const unsigned char count = level + 1 < depth ? 1 : 0;
        message.insert(message.end(), {0, count, 0, 0, 0, 8, 6});
    }
    return message;
}

Messages LoadMessages() {
    std::ifstream in(QUORVEL_WIRE_VECTORS);
    const auto vectors = nlohmann::json::parse(in);
    Messages messages;
    for (const auto& v : vectors.at("valid")) {
        messages.valid.push_back({v.at("name"), ParseHex(v.at("hex").get<std::string>())});
    }
    for (const auto& v : vectors.at("malformed")) {
        messages.malformed.push_back({v.at("name"), ParseHex(v.at("hex").get<std::string>())});
    }
    constexpr size_t deepest = QUORVEL_WIRE_MAX_NESTING_DEPTH;
    messages.valid.push_back({"generated-nesting-" + std::to_string(deepest) + "-deep", NestedCommands(deepest)});
    messages.malformed.push_back(
        {"generated-nesting-" + std::to_string(deepest + 1) + "-deep", NestedCommands(deepest + 1)});
    return messages;
}

// The Go codec's answer per message: its re-encoding, or its error text.
struct GoAnswer {
    std::optional<Bytes> bytes;
    std::string error;
};

std::vector<GoAnswer> RunGoCodec(const std::vector<Bytes>& messages) {
    const auto input =
        std::filesystem::temp_directory_path() / ("quorvel-conformance-" + std::to_string(getpid()) + ".txt");
    {
        std::ofstream out(input);
        for (const auto& message : messages) {
            out << ToHex(message) << "\n";
        }
    }
    const std::string command = std::string(QUORVEL_GO_WIRECODEC) + " < '" + input.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<GoAnswer> answers;
    std::string line;
    for (int c; pipe != nullptr && (c = std::fgetc(pipe)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        if (line.starts_with("error: ")) {
            answers.push_back({std::nullopt, line.substr(7)});
        } else {
            answers.push_back({ParseHex(line), ""});
        }
        line.clear();
    }
    const int status = pipe != nullptr ? pclose(pipe) : -1;
    std::filesystem::remove(input);
    EXPECT_EQ(status, 0) << command;
    EXPECT_EQ(answers.size(), messages.size()) << "the Go codec answered fewer lines than it was given";
    answers.resize(messages.size());
    return answers;
}

std::shared_ptr<Command> CppDecode(const Bytes& message) {
    return CommandDeserializer(message).Decode();
}

// Re-encodes with the message's own header bytes 1 to 8, as the Go tool does.
Bytes CppEncode(const std::shared_ptr<Command>& root, const Bytes& header) {
    const std::string address = std::to_string(header[3]) + "." + std::to_string(header[4]) + "." +
                                std::to_string(header[5]) + "." + std::to_string(header[6]);
    const ConnectionData connection{address, static_cast<uint16_t>(header[7] | header[8] << 8)};
    return CommandSerializer().Encode(root, header[1], static_cast<ConnectionType>(header[2]), connection);
}

// A copy of the tree with every text as std::u8string (mode 1), the kind the Go codec writes.
std::shared_ptr<Command> WithUtf8Strings(const Command& command) {
    auto copy = std::make_shared<Command>(command.runtime, command.commandType, std::deque<std::any>{});
    for (const auto& value : command.payload) {
        if (const auto* nested = std::any_cast<std::shared_ptr<Command>>(&value)) {
            copy->payload.emplace_back(WithUtf8Strings(**nested));
        } else if (const auto* text = std::any_cast<std::string>(&value)) {
            copy->payload.emplace_back(std::u8string(text->begin(), text->end()));
        } else {
            copy->payload.push_back(value);
        }
    }
    return copy;
}

// What the Go codec must write for a tree the C++ codec decoded from message.
Bytes GoForm(const std::shared_ptr<Command>& root, const Bytes& message) {
    Bytes bytes = CppEncode(WithUtf8Strings(*root), message);
    bytes[9] = 1;  // the Go writer mark
    return bytes;
}

bool HoldsUtf16(const Command& command) {
    for (const auto& value : command.payload) {
        const auto* nested = std::any_cast<std::shared_ptr<Command>>(&value);
        if (value.type() == typeid(std::u16string) || (nested != nullptr && HoldsUtf16(**nested))) {
            return true;
        }
    }
    return false;
}

TEST(WireConformance, CppAndGoCodecsAgreeOnEveryValidMessage) {
    const auto messages = LoadMessages().valid;
    std::vector<Bytes> inputs;
    for (const auto& m : messages) {
        inputs.push_back(m.bytes);
    }
    const auto go = RunGoCodec(inputs);

    std::vector<Bytes> cppOutputs;
    std::vector<size_t> compared;
    for (size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(messages[i].name);
        const auto tree = CppDecode(messages[i].bytes);
        if (HoldsUtf16(*tree)) {
            EXPECT_FALSE(go[i].bytes) << "the Go codec has no UTF-16 strings and must refuse the message";
            continue;
        }
        ASSERT_TRUE(go[i].bytes) << "Go refused a message the C++ codec reads: " << go[i].error;
        const Bytes expected = GoForm(tree, messages[i].bytes);
        EXPECT_EQ(ToHex(*go[i].bytes), ToHex(expected))
            << "C++ re-encoding: " << ToHex(CppEncode(tree, messages[i].bytes));

        // Go's output, read by the C++ codec, gives the same tree up to string mode.
        EXPECT_EQ(ToHex(GoForm(CppDecode(*go[i].bytes), messages[i].bytes)), ToHex(expected));
        cppOutputs.push_back(CppEncode(tree, messages[i].bytes));
        compared.push_back(i);
    }

    // The C++ codec's output, read by the Go codec, gives the same tree as the original did.
    const auto goOfCpp = RunGoCodec(cppOutputs);
    for (size_t k = 0; k < compared.size(); ++k) {
        const size_t i = compared[k];
        SCOPED_TRACE(messages[i].name);
        ASSERT_TRUE(goOfCpp[k].bytes) << "Go refused the C++ re-encoding: " << goOfCpp[k].error;
        EXPECT_EQ(ToHex(*goOfCpp[k].bytes), ToHex(*go[i].bytes));
    }
}

TEST(WireConformance, BothCodecsRefuseEveryMalformedMessage) {
    const auto messages = LoadMessages().malformed;
    std::vector<Bytes> inputs;
    for (const auto& m : messages) {
        inputs.push_back(m.bytes);
    }
    const auto go = RunGoCodec(inputs);
    for (size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(messages[i].name);
        EXPECT_ANY_THROW(CppDecode(messages[i].bytes));
        EXPECT_FALSE(go[i].bytes) << "the Go codec accepted it: " << ToHex(go[i].bytes.value_or(Bytes{}));
    }
}

}  // namespace
