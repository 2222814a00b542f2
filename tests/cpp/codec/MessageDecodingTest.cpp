/*
 * Decodes messages written out as hex into trees of commands and checks how deep they may nest and
 * which C++ kinds their values get. The deep messages repeat one seven-byte command header, and a
 * walk down the decoded tree counts the levels again. The limit applies to depth, not to the
 * number of commands. At the limit, the tree must also encode back to the same bytes.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "core/protocol/CommandDeserializer.h"
#include "core/protocol/CommandSerializer.h"
#include "core/protocol/TypeSerializer.h"

namespace {

using QuorvelNS::Cpp::Core::Command::Command;
using QuorvelNS::Cpp::Core::Definitions::CommandType;
using QuorvelNS::Cpp::Core::Definitions::ConnectionType;
using QuorvelNS::Cpp::Core::Definitions::Runtime;
using QuorvelNS::Cpp::Core::Protocol::CommandDeserializer;
using QuorvelNS::Cpp::Core::Protocol::CommandSerializer;
using QuorvelTest::ErrorOf;
using QuorvelTest::FromHex;

// Taken from the decoder, so the tests follow the limit when it changes; the static_assert below
// sets the least it may be.
constexpr size_t MaxDepth = CommandDeserializer::MaxNestingDepth;

// A header, then `depth` nested command headers with one value each, the innermost
// holding the int 7. Each piece is parsed once: a hostile message has a million levels.
std::vector<unsigned char> NestedMessage(size_t depth) {
    auto message = FromHex("08 00 00 00 00 00 00 00 00 08 01");
    // A nested command: mark 00, a little-endian element count of 1, then runtime 08 and command
    // type 06.
    const auto level = FromHex("00 01 00 00 00 08 06");
    // An int: mark 02, a size of 4 bytes, then 7 in little-endian order.
    const auto innermost = FromHex("02 04 07 00 00 00");
    // Depth 2, for example, takes 11 + 2 * 7 + 6 = 31 bytes. Reserving once avoids regrowing the
    // vector for the message of a million levels.
    message.reserve(message.size() + depth * level.size() + innermost.size());
    for (size_t i = 0; i < depth; ++i) {
        message.insert(message.end(), level.begin(), level.end());
    }
    message.insert(message.end(), innermost.begin(), innermost.end());
    return message;
}

// Counts the levels below the root, as the `depth` of NestedMessage does. It loops instead of
// recursing and reads only first elements, so every command on the way needs a non-empty payload.
size_t DepthOf(const std::shared_ptr<Command>& root) {
    size_t depth = 0;
    const Command* current = root.get();
    while (current->payload.front().type() == typeid(std::shared_ptr<Command>)) {
        // Casting to a reference avoids a copy of the shared_ptr. The raw pointer stays valid
        // because root keeps the whole chain alive.
        current = std::any_cast<const std::shared_ptr<Command>&>(current->payload.front()).get();
        ++depth;
    }
    EXPECT_EQ(std::any_cast<int>(current->payload.front()), 7);
    return depth;
}

static_assert(MaxDepth >= 1000, "commands nested 1,000 deep must decode");

TEST(CommandDeserializerTest, DecodesNestingUpToTheLimitAndEncodesItBack) {
    const auto message = NestedMessage(MaxDepth);
    const auto root = CommandDeserializer(message).Decode();
    EXPECT_EQ(DepthOf(root), MaxDepth);
    // The root carries the runtime and command type; the other header fields come from these
    // arguments, which match the zeros in the message.
    EXPECT_EQ(CommandSerializer().Encode(root, 0, ConnectionType::InMemory, {"0.0.0.0", 0}), message);
}

TEST(CommandDeserializerTest, RefusesNestingBeyondTheLimit) {
    const std::string expected = "Error in CommandDeserializer::readCommand. Commands are nested more than " +
                                 std::to_string(MaxDepth) + " levels deep.";
    // One level too many is already refused, which together with the test above fixes the limit
    // exactly.
    EXPECT_EQ(ErrorOf([] { CommandDeserializer(NestedMessage(MaxDepth + 1)).Decode(); }), expected);
    // A hostile message of a million levels is refused without exhausting the stack.
    EXPECT_EQ(ErrorOf([] { CommandDeserializer(NestedMessage(1'000'000)).Decode(); }), expected);
}

TEST(CommandDeserializerTest, SiblingsDoNotCountTowardsTheNestingLimit) {
    // One nested command holding 2 * MaxDepth empty nested commands.
    auto message = FromHex("08 00 00 00 00 00 00 00 00 08 01 00");
    // The count is computed because it depends on MaxDepth: a limit of 1000 would give 2000, or D0
    // 07 00 00.
    for (unsigned char byte : QuorvelNS::Cpp::Core::Protocol::TypeSerializer::SerializeSize(2 * MaxDepth)) {
        message.push_back(byte);
    }
    // Runtime 8 and command type 6 complete the outer nested header; its elements follow.
    message.push_back(8);
    message.push_back(6);
    for (size_t i = 0; i < 2 * MaxDepth; ++i) {
        for (unsigned char byte : FromHex("00 00 00 00 00 08 06")) message.push_back(byte);
    }
    const auto root = CommandDeserializer(message).Decode();
    ASSERT_EQ(root->payload.size(), 1u);
    // A decoder that counted commands without stepping back after each one would refuse this
    // message about halfway through.
    EXPECT_EQ(std::any_cast<std::shared_ptr<Command>>(root->payload[0])->payload.size(), 2 * MaxDepth);
}

TEST(CommandDeserializerTest, DecodedValuesKeepTheirCppKinds) {
    // In the three strings the second byte selects the encoding, and with it std::string,
    // std::u8string or std::u16string. The length that follows counts bytes, not characters: "c"
    // in UTF-16 has length 2.
    const auto root = CommandDeserializer(FromHex("03 00 00 00 00 00 00 00 00 08 02"
                                                  "01 00 01 00 00 00 61"
                                                  "01 01 01 00 00 00 62"
                                                  "01 02 02 00 00 00 63 00"
                                                  "06 01 ff"
                                                  "00 00 00 00 00 09 0a"))
                          .Decode();
    EXPECT_EQ(root->runtime, static_cast<Runtime>(3));
    EXPECT_EQ(root->commandType, CommandType::InvokeStaticMethod);
    ASSERT_EQ(root->payload.size(), 5u);
    EXPECT_EQ(std::any_cast<std::string>(root->payload[0]), "a");
    EXPECT_TRUE(std::any_cast<std::u8string>(root->payload[1]) == u8"b");
    EXPECT_EQ(std::any_cast<std::u16string>(root->payload[2]), u"c");
    // The byte FF is compared through a cast because plain char is signed on some platforms and
    // unsigned on others.
    EXPECT_EQ(std::any_cast<char>(root->payload[3]), static_cast<char>(-1));
    const auto nested = std::any_cast<std::shared_ptr<Command>>(root->payload[4]);
    EXPECT_EQ(nested->runtime, static_cast<Runtime>(9));
    EXPECT_EQ(nested->commandType, CommandType::Exception);
    // A count of zero is valid for a nested command and gives an empty payload.
    EXPECT_TRUE(nested->payload.empty());
}

}  // namespace
