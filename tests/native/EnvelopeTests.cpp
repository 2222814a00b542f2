// The Send envelope (protobuf `bytes message = 1`), written and read without generated code.
#include <gtest/gtest.h>

#include "BridgeEnvelope.h"
#include "quorvel/v1/bridge.pb.h"

using QuorvelNS::Native::EnvelopeSize;
using QuorvelNS::Native::MessageOfEnvelope;
using QuorvelNS::Native::WriteEnvelope;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes envelopeOf(const Bytes& message) {
    Bytes envelope(EnvelopeSize(message.size()));
    WriteEnvelope(message, envelope.data());
    return envelope;
}

std::optional<Bytes> messageOf(const Bytes& envelope) {
    const auto message = MessageOfEnvelope(envelope);
    return message ? std::optional<Bytes>(Bytes(message->begin(), message->end())) : std::nullopt;
}

}  // namespace

// The generated code is the reference: both directions agree with it, at lengths around the
// one- and two-byte varint boundary.
TEST(Envelope, AgreesWithTheGeneratedCode) {
    for (size_t length : {1, 127, 128, 300, 70000}) {
        SCOPED_TRACE(length);
        Bytes message(length);
        for (size_t i = 0; i < length; ++i) {
            message[i] = static_cast<unsigned char>(i * 7);
        }
        quorvel::v1::SendRequest request;
        request.set_message(std::string(message.begin(), message.end()));
        EXPECT_EQ(envelopeOf(message), bytesOf(request.SerializeAsString()));

        quorvel::v1::SendResponse response;
        response.set_message(request.message());
        EXPECT_EQ(messageOf(bytesOf(response.SerializeAsString())), message);
    }
    EXPECT_EQ(messageOf({}), Bytes{}) << "protobuf leaves an empty message out";
}

TEST(Envelope, SkipsUnknownFieldsAndTakesTheLastMessage) {
    // field 2 varint 150, field 1 "ab", field 3 fixed32, field 4 fixed64, field 5 bytes, field 1 "c"
    const Bytes envelope = {0x10, 0x96, 0x01, 0x0a, 0x02, 'a', 'b', 0x1d, 1,    2,   3,    4,    0x21, 1,
                            2,    3,    4,    5,    6,    7,   8,   0x2a, 0x01, 'z', 0x0a, 0x01, 'c'};
    EXPECT_EQ(messageOf(envelope), Bytes{'c'});
}

TEST(Envelope, RefusesMalformedBytesWithoutReadingPastThem) {
    const Bytes cases[] = {
        {0x0a},                                                              // length missing
        {0x0a, 0x05, 'a', 'b'},                                              // message cut short
        {0x0a, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01},  // length beyond any buffer
        {0x10, 0x80},                                                        // varint cut short
        {0x1d, 1, 2},                                                        // fixed32 cut short
        {0x21, 1, 2, 3, 4, 5, 6, 7},                                         // fixed64 cut short
        {0x0b},                                                              // group: not in this message
        {0x02, 0x00},                                                        // field number 0
        {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},  // key longer than a varint
    };
    for (const auto& envelope : cases) {
        SCOPED_TRACE(::testing::PrintToString(envelope));
        EXPECT_EQ(messageOf(envelope), std::nullopt);
    }
}
