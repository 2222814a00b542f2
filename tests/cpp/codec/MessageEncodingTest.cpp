#include <gtest/gtest.h>

#include "TestSupport.h"
#include "core/protocol/CommandDeserializer.h"
#include "core/protocol/CommandSerializer.h"

namespace {

using QuorvelNS::Cpp::Core::Command::Command;
using QuorvelNS::Cpp::Core::Definitions::CommandType;
using QuorvelNS::Cpp::Core::Definitions::ConnectionType;
using QuorvelNS::Cpp::Core::Definitions::Runtime;
using QuorvelNS::Cpp::Core::Protocol::CommandDeserializer;
using QuorvelNS::Cpp::Core::Protocol::CommandSerializer;
using QuorvelTest::ErrorOf;
using QuorvelTest::ToHex;

const ConnectionData NoConnection{"0.0.0.0", 0};

std::shared_ptr<Command> Root(std::deque<std::any> payload) {
    return std::make_shared<Command>(Runtime::Cpp, CommandType::LoadLibrary, std::move(payload));
}

std::string HexOf(const std::shared_ptr<Command>& root, ConnectionData connection = NoConnection) {
    return ToHex(CommandSerializer().Encode(root, 0, ConnectionType::InMemory, connection));
}

TEST(CommandSerializerTest, WritesTheExampleMessage) {
    const auto root = Root({Command(Runtime::Cpp, CommandType::GetType, {std::string("ab")}),
                            static_cast<unsigned char>(255)});
    EXPECT_EQ(HexOf(root), "08 00 00 00 00 00 00 00 00 08 01 00 01 00 00 00 08 06 01 00 02 00 00 00 61 62 05 01 ff");
}

TEST(CommandSerializerTest, NestedCommandsBySharedPointerEncodeLikeValues) {
    const Command a(Runtime::Cpp, CommandType::GetType, {1});
    const Command b(static_cast<Runtime>(3), CommandType::Value, {Command(Runtime::Cpp, CommandType::Value, {})});
    const auto byValue = Root({a, b, 2});
    const auto byPointer = Root({std::make_shared<Command>(a), std::make_shared<Command>(b), 2});
    EXPECT_EQ(HexOf(byPointer), HexOf(byValue));
    EXPECT_EQ(HexOf(byValue),
              "08 00 00 00 00 00 00 00 00 08 01 "
              "00 01 00 00 00 08 06 02 04 01 00 00 00 "
              "00 01 00 00 00 03 00 00 00 00 00 00 08 00 "
              "02 04 02 00 00 00");
}

TEST(CommandSerializerTest, DecodedTreesEncodeBackUnchanged) {
    const std::string hex = "08 05 01 0a 01 02 03 90 1f 08 01 00 02 00 00 00 08 06 00 00 00 00 00 08 00 03 01 01";
    const auto root = CommandDeserializer(QuorvelTest::FromHex(hex)).Decode();
    EXPECT_EQ(ToHex(CommandSerializer().Encode(root, 5, ConnectionType::Tcp, {"10.1.2.3", 8080})), hex);
}

TEST(CommandSerializerTest, RefusesNullCommands) {
    CommandSerializer serializer;
    EXPECT_EQ(ErrorOf([&] { serializer.Encode(nullptr, 0, ConnectionType::InMemory, NoConnection); }), "command is empty");
    const auto withNullNested = Root({1, std::shared_ptr<Command>()});
    EXPECT_EQ(ErrorOf([&] { serializer.Encode(withNullNested, 0, ConnectionType::InMemory, NoConnection); }),
              "Error in CommandSerializer::EncodeRecursively. Nested command is a null pointer.");
}

TEST(CommandSerializerTest, AFailedEncodeLeavesNothingForTheNext) {
    CommandSerializer serializer;
    const auto bad = Root({1, Command(Runtime::Cpp, CommandType::Value, {static_cast<short>(1)})});
    EXPECT_EQ(ErrorOf([&] { serializer.Encode(bad, 0, ConnectionType::InMemory, NoConnection); }),
              std::string("No type found in TypeSerializer::Serialize for type: ") + typeid(short).name());
    EXPECT_EQ(ToHex(serializer.Encode(Root({true}), 0, ConnectionType::InMemory, NoConnection)),
              "08 00 00 00 00 00 00 00 00 08 01 03 01 01");
}

TEST(CommandSerializerTest, HeaderFields) {
    struct Case {
        ConnectionData connection;
        const char* addressAndPort;
    };
    const Case cases[] = {
        {{"10.1.2.3", 8080}, "0a 01 02 03 90 1f"},
        {{"256.1.2.3", 1}, "00 01 02 03 01 00"},
        {{"255.255.255.255", 65535}, "ff ff ff ff ff ff"},
        {{"10.1", 0}, "0a 01 00 00 00 00"},
        {{"localhost", 0}, "00 00 00 00 00 00"},
        {{"", 0}, "00 00 00 00 00 00"},
    };
    for (const auto& c : cases) {
        const auto message = CommandSerializer().Encode(std::make_shared<Command>(static_cast<Runtime>(42),
                                                                                  static_cast<CommandType>(200),
                                                                                  std::deque<std::any>{}),
                                                        7, static_cast<ConnectionType>(3), c.connection);
        EXPECT_EQ(ToHex(message), std::string("2a 07 03 ") + c.addressAndPort + " 08 c8") << c.connection.IpAddress;
    }
}

}  // namespace
