/*
 * Checks whole messages byte by byte: a command tree goes through CommandSerializer and comes out
 * as hex, which is compared with literal bytes, with another encoding of the same tree or with a
 * message the decoder has just read. Root and HexOf supply the usual frame, a LoadLibrary root
 * sent in memory with version 0. Other tests keep one serializer across a refused command and a
 * good one, or take nesting to its limit. Header fields are varied on their own, with an empty
 * payload.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "core/protocol/CommandDeserializer.h"
#include "core/protocol/CommandSerializer.h"
#include "core/protocol/TypeSerializer.h"
#include "foreign/EveryKind.h"

namespace {

using QuorvelNS::Cpp::Core::Command::Command;
using QuorvelNS::Cpp::Core::Definitions::CommandType;
using QuorvelNS::Cpp::Core::Definitions::ConnectionType;
using QuorvelNS::Cpp::Core::Definitions::Runtime;
using QuorvelNS::Cpp::Core::Protocol::CommandDeserializer;
using QuorvelNS::Cpp::Core::Protocol::CommandSerializer;
using QuorvelNS::Cpp::Core::Protocol::TypeSerializer;
using QuorvelTest::ErrorOf;
using QuorvelTest::ToHex;

const ConnectionData NoConnection{"0.0.0.0", 0};

// The root's type is byte 10 of the message and its payload follows without a count, running to
// the end; nested commands do carry a count.
std::shared_ptr<Command> Root(std::deque<std::any> payload) {
    return std::make_shared<Command>(Runtime::Cpp, CommandType::LoadLibrary, std::move(payload));
}

std::string HexOf(const std::shared_ptr<Command>& root, ConnectionData connection = NoConnection) {
    return ToHex(CommandSerializer().Encode(root, 0, ConnectionType::InMemory, connection));
}

// Bytes in order: 08 runtime, 00 version, 00 connection type, four address and two port bytes, 08
// writer mark, 01 root type. The nested command is tag 00, count 01 00 00 00, runtime 08 and type
// 06, then its string: tag 01, mode 00, length 2, 61 62. The last value is tag 05, size 1, ff.
TEST(CommandSerializerTest, WritesTheExampleMessage) {
    const auto root =
        Root({Command(Runtime::Cpp, CommandType::GetType, {std::string("ab")}), static_cast<unsigned char>(255)});
    EXPECT_EQ(HexOf(root), "08 00 00 00 00 00 00 00 00 08 01 00 01 00 00 00 08 06 01 00 02 00 00 00 61 62 05 01 ff");
}

TEST(CommandSerializerTest, NestedCommandsBySharedPointerEncodeLikeValues) {
    const Command a(Runtime::Cpp, CommandType::GetType, {1});
    const Command b(static_cast<Runtime>(3), CommandType::Value, {Command(Runtime::Cpp, CommandType::Value, {})});
    const auto byValue = Root({a, b, 2});
    const auto byPointer = Root({std::make_shared<Command>(a), std::make_shared<Command>(b), 2});
    EXPECT_EQ(HexOf(byPointer), HexOf(byValue));
    // Children follow their command's header directly, so b (count 1, runtime 03, type 00) is
    // followed by its empty command with count 0 before the root's int 2 appears.
    EXPECT_EQ(HexOf(byValue),
              "08 00 00 00 00 00 00 00 00 08 01 "
              "00 01 00 00 00 08 06 02 04 01 00 00 00 "
              "00 01 00 00 00 03 00 00 00 00 00 00 08 00 "
              "02 04 02 00 00 00");
}

TEST(CommandSerializerTest, DecodedTreesEncodeBackUnchanged) {
    const std::string hex = "08 05 01 0a 01 02 03 90 1f 08 01 00 02 00 00 00 08 06 00 00 00 00 00 08 00 03 01 01";
    const auto root = CommandDeserializer(QuorvelTest::FromHex(hex)).Decode();
    // Encode takes these header fields as arguments, not from the tree, so they must repeat the
    // hex: 05, 01, 0a 01 02 03, and 8080 as 90 1f.
    EXPECT_EQ(ToHex(CommandSerializer().Encode(root, 5, ConnectionType::Tcp, {"10.1.2.3", 8080})), hex);
}

TEST(CommandSerializerTest, ValuesMadeInAnotherLibraryEncodeAlike) {
    const auto foreign = QuorvelTest::ForeignEveryKind();
    const auto local = QuorvelTest::EveryKind();
    // The other library has its own type_info for std::string: only the names match.
    const auto& foreignString = foreign.at(9);
    // Both checks are preconditions: if the two libraries shared one type_info, the comparisons
    // below would pass without testing a match by name. Index 9 is the std::string in EveryKind.
    ASSERT_NE(&foreignString.type(), &typeid(std::string));
    ASSERT_EQ(foreignString.type(), typeid(std::string));

    EXPECT_EQ(HexOf(Root(foreign)), HexOf(Root(local)));
    // TypeSerializer refuses a command held in a std::any, so those two are covered only by the
    // whole message above.
    for (size_t i = 0; i + 2 < local.size(); ++i) {  // the last two are nested commands
        EXPECT_EQ(ToHex(TypeSerializer::Serialize(foreign[i])), ToHex(TypeSerializer::Serialize(local[i])))
            << local[i].type().name();
    }
    const std::any other = QuorvelTest::ForeignShort();
    EXPECT_EQ(ErrorOf([&] { TypeSerializer::Serialize(other); }),
              std::string("No type found in TypeSerializer::Serialize for type: ") + typeid(short).name());
}

TEST(CommandSerializerTest, RefusesNullCommands) {
    CommandSerializer serializer;
    EXPECT_EQ(ErrorOf([&] { serializer.Encode(nullptr, 0, ConnectionType::InMemory, NoConnection); }),
              "command is empty");
    const auto withNullNested = Root({1, std::shared_ptr<Command>()});
    EXPECT_EQ(ErrorOf([&] { serializer.Encode(withNullNested, 0, ConnectionType::InMemory, NoConnection); }),
              "Error in CommandSerializer::EncodeRecursively. Nested command is a null pointer.");
}

TEST(CommandSerializerTest, AFailedEncodeLeavesNothingForTheNext) {
    CommandSerializer serializer;
    const auto bad = Root({1, Command(Runtime::Cpp, CommandType::Value, {static_cast<short>(1)})});
    EXPECT_EQ(ErrorOf([&] { serializer.Encode(bad, 0, ConnectionType::InMemory, NoConnection); }),
              std::string("No type found in TypeSerializer::Serialize for type: ") + typeid(short).name());
    // A leftover of the first attempt, such as the int 1 that precedes the short, would show up
    // here: expected are just the 11 header bytes and 03 01 01.
    EXPECT_EQ(ToHex(serializer.Encode(Root({true}), 0, ConnectionType::InMemory, NoConnection)),
              "08 00 00 00 00 00 00 00 00 08 01 03 01 01");
}

// Trees the decoders would refuse are not written: 1,000 nested levels are the most, and a
// command that reaches itself through a std::shared_ptr never ends.
TEST(CommandSerializerTest, RefusesNestingDeeperThanTheDecodersAccept) {
    const auto nested = [](int depth) {
        Command inner(Runtime::Cpp, CommandType::GetType, {});
        // Starts at 1 because inner is already one level, so depth 1000 gives exactly 1000 nested
        // commands under the root.
        for (int level = 1; level < depth; ++level) {
            // Moved in, not copied through an initializer list: a copy per level costs O(depth²).
            Command outer(Runtime::Cpp, CommandType::GetType);
            outer.payload.emplace_back(std::move(inner));
            inner = std::move(outer);
        }
        return Root({std::move(inner)});
    };
    const std::string tooDeep =
        "Error in CommandSerializer::EncodeRecursively. Commands are nested more than 1000 levels deep.";
    CommandSerializer serializer;
    const auto deepest = serializer.Encode(nested(1000), 0, ConnectionType::InMemory, NoConnection);
    // 11 bytes up to the root type, then 7 per level (tag, four-byte count, runtime, type): 7011
    // in all.
    EXPECT_EQ(deepest.size(), 11u + 7 * 1000);
    EXPECT_EQ(CommandDeserializer(deepest).Decode()->payload.size(), 1u);
    EXPECT_EQ(ErrorOf([&] { serializer.Encode(nested(1001), 0, ConnectionType::InMemory, NoConnection); }), tooDeep);

    const auto cycle = std::make_shared<Command>(Runtime::Cpp, CommandType::GetType, std::deque<std::any>{1});
    cycle->payload.emplace_back(cycle);
    EXPECT_EQ(ErrorOf([&] { serializer.Encode(Root({cycle}), 0, ConnectionType::InMemory, NoConnection); }), tooDeep);
    cycle->payload.pop_back();  // breaks the cycle so that the command can be freed
}

TEST(CommandSerializerTest, HeaderFields) {
    struct Case {
        ConnectionData connection;
        const char* addressAndPort;
    };
    // Each part is cut to its low byte: 256 gives 00, -1 wraps to ff and 4294967297 (2^32 + 1)
    // gives 01. Parsing stops at the first mismatch and leaves the remaining parts zero, so the
    // blank before the dot in "1 .2.3.4" loses 2, 3 and 4. The port is written low byte first.
    const Case cases[] = {
        {{"10.1.2.3", 8080}, "0a 01 02 03 90 1f"},
        {{"256.1.2.3", 1}, "00 01 02 03 01 00"},
        {{"255.255.255.255", 65535}, "ff ff ff ff ff ff"},
        {{"10.1", 0}, "0a 01 00 00 00 00"},
        {{"localhost", 0}, "00 00 00 00 00 00"},
        {{"", 0}, "00 00 00 00 00 00"},
        // Read as "%u.%u.%u.%u" reads it: blanks before a number, signs, overflow to all ones.
        {{" 1. 2.3.4x", 0}, "01 02 03 04 00 00"},
        {{"1 .2.3.4", 0}, "01 00 00 00 00 00"},
        {{"-1.+7.4294967297.99999999999999999999999", 0}, "ff 07 01 ff 00 00"},
        {{"-99999999999999999999999.5.6.7", 0}, "ff 05 06 07 00 00"},
    };
    for (const auto& c : cases) {
        const auto message = CommandSerializer().Encode(
            std::make_shared<Command>(static_cast<Runtime>(42), static_cast<CommandType>(200), std::deque<std::any>{}),
            7, static_cast<ConnectionType>(3), c.connection);
        EXPECT_EQ(ToHex(message), std::string("2a 07 03 ") + c.addressAndPort + " 08 c8") << c.connection.IpAddress;
    }
}

}  // namespace
