// The wire inspector and the bridge's decoder must accept exactly the same messages: every
// shared vector, every prefix of a valid one, and each valid one with one byte changed.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "QuorvelCppException.h"
#include "TestSupport.h"
#include "WireText.h"
#include "core/definitions/WireFormat.h"
#include "core/protocol/CommandDeserializer.h"

namespace {

using QuorvelNS::Cpp::Core::Protocol::CommandDeserializer;
using Bytes = std::vector<unsigned char>;

bool DecoderAccepts(const Bytes& message) {
    try {
        CommandDeserializer(message).Decode();
        return true;
    } catch (const QuorvelCppException&) {
        return false;
    }
}

bool InspectorAccepts(const Bytes& message) {
    try {
        QuorvelWireText::DescribeMessage(message);
        return true;
    } catch (const QuorvelWireText::MalformedMessage&) {
        return false;
    }
}

// Each valid message with its every prefix and, at every offset, the byte replaced by a
// value that commonly changes the meaning (tags, sizes, modes, counts).
std::vector<Bytes> Variants(const Bytes& message) {
    std::vector<Bytes> variants;
    for (size_t length = 0; length <= message.size(); ++length) {
        variants.emplace_back(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(length));
    }
    for (size_t offset = QUORVEL_WIRE_HEADER_LENGTH; offset < message.size(); ++offset) {
        for (unsigned char byte : {0x00, 0x01, 0x02, 0x03, 0x04, 0x08, 0x0b, 0x7f, 0xff}) {
            Bytes changed = message;
            changed[offset] = byte;
            variants.push_back(changed);
        }
    }
    return variants;
}

TEST(InspectorAgreement, AcceptsExactlyWhatTheDecoderAccepts) {
    std::ifstream file(QUORVEL_WIRE_VECTORS);
    const auto vectors = nlohmann::json::parse(file);
    for (const char* section : {"valid", "malformed"}) {
        for (const auto& vector : vectors.at(section)) {
            const Bytes message = QuorvelTest::FromHex(vector.at("hex").get<std::string>());
            EXPECT_EQ(InspectorAccepts(message), DecoderAccepts(message)) << vector.at("name");
            if (std::string(section) == "valid") {
                for (const Bytes& variant : Variants(message)) {
                    EXPECT_EQ(InspectorAccepts(variant), DecoderAccepts(variant))
                        << vector.at("name") << ": " << QuorvelTest::ToHex(variant);
                }
            }
        }
    }
}

}  // namespace
