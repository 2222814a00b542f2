#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <type_traits>

#include "QuorvelCppException.h"
#include "TestSupport.h"
#include "core/protocol/TypeDeserializer.h"
#include "core/protocol/TypeSerializer.h"

namespace {

using QuorvelNS::Cpp::Core::Command::Command;
using QuorvelNS::Cpp::Core::Definitions::CommandType;
using QuorvelNS::Cpp::Core::Definitions::Runtime;
using QuorvelNS::Cpp::Core::Definitions::StringEncodingMode;
using QuorvelNS::Cpp::Core::Protocol::TypeDeserializer;
using QuorvelNS::Cpp::Core::Protocol::TypeSerializer;
using QuorvelTest::ErrorOf;
using QuorvelTest::FromHex;
using QuorvelTest::ToHex;

// A std::any keeps the exact type it was given, so the casts in the table choose the kind: 5 is an
// int, static_cast<unsigned char>(0xFE) a byte.
struct EncodingCase {
    const char* name;
    std::any value;
    const char* hex;
};

TEST(TypeSerializerTest, EncodesEveryKindThroughStdAny) {
    static const char16_t utf16[] = u"h\u00e9";
    const EncodingCase cases[] = {
        {"bool true", true, "03 01 01"},
        {"bool false", false, "03 01 00"},
        {"unsigned char", static_cast<unsigned char>(0xFE), "05 01 fe"},
        {"char", static_cast<char>(-2), "06 01 fe"},
        {"int 5", 5, "02 04 05 00 00 00"},
        {"int -1", -1, "02 04 ff ff ff ff"},
        {"unsigned int", 0x01020304u, "0a 04 04 03 02 01"},
        {"int64_t -1", static_cast<int64_t>(-1), "07 08 ff ff ff ff ff ff ff ff"},
        {"uint64_t", static_cast<uint64_t>(0x0102030405060708), "09 08 08 07 06 05 04 03 02 01"},
        {"float NaN payload", std::bit_cast<float>(0x7FC00001u), "04 04 01 00 c0 7f"},
        {"double 1.0", 1.0, "08 08 00 00 00 00 00 00 f0 3f"},
        {"double -0.0", -0.0, "08 08 00 00 00 00 00 00 00 80"},
        {"std::string", std::string("ab"), "01 00 02 00 00 00 61 62"},
        {"empty std::string", std::string(), "01 00 00 00 00 00"},
        {"std::u8string", std::u8string(u8"\u00e9"), "01 01 02 00 00 00 c3 a9"},
        {"std::u16string", std::u16string(u"abc"), "01 02 06 00 00 00 61 00 62 00 63 00"},
        {"std::u32string", std::u32string(U"\U0001F600"), "01 03 04 00 00 00 00 f6 01 00"},
        {"const char*", static_cast<const char*>("ab"), "01 00 02 00 00 00 61 62"},
        {"const char16_t*", static_cast<const char16_t*>(utf16), "01 02 04 00 00 00 68 00 e9 00"},
        {"const char32_t*", static_cast<const char32_t*>(U"a"), "01 03 04 00 00 00 61 00 00 00"},
        {"const wchar_t*", static_cast<const wchar_t*>(L"ab"), "01 03 08 00 00 00 61 00 00 00 62 00 00 00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToHex(TypeSerializer::Serialize(c.value)), c.hex) << c.name;
    }
    EXPECT_EQ(ToHex(TypeSerializer::Serialize(std::wstring(L"a"))), "01 03 04 00 00 00 61 00 00 00");
    EXPECT_EQ(ToHex(TypeSerializer::SerializeSize(-2)), "fe ff ff ff");
}

// What the Linux and the macOS builds encode differently; each build checks its own column.
#if defined(__APPLE__)
constexpr bool macOS = true;
#else
constexpr bool macOS = false;
#endif

// The 64-bit kinds hold int64_t and uint64_t exactly: long and unsigned long on Linux, long long
// and unsigned long long on macOS. The other fundamental 64-bit type is refused.
static_assert(std::is_same_v<int64_t, std::conditional_t<macOS, long long, long>>);
static_assert(std::is_same_v<uint64_t, std::conditional_t<macOS, unsigned long long, unsigned long>>);
const std::any otherInt64 = macOS ? std::any(1L) : std::any(1LL);
const std::any otherUInt64 = macOS ? std::any(1UL) : std::any(1ULL);

TEST(TypeSerializerTest, Char8PointerIsAKindOnLinuxOnly) {
    const std::any value = static_cast<const char8_t*>(u8"a");
    if (macOS) {
        EXPECT_EQ(ErrorOf([&] { TypeSerializer::Serialize(value); }),
                  std::string("No type found in TypeSerializer::Serialize for type: ") + value.type().name());
    } else {
        EXPECT_EQ(ToHex(TypeSerializer::Serialize(value)), "01 01 01 00 00 00 61");
    }
}

TEST(TypeSerializerTest, SixtyFourBitKindsTakeThePlatformsInt64) {
    EXPECT_EQ(ToHex(TypeSerializer::Serialize(macOS ? std::any(-1LL) : std::any(-1L))),
              "07 08 ff ff ff ff ff ff ff ff");
    EXPECT_EQ(ToHex(TypeSerializer::Serialize(macOS ? std::any(1ULL) : std::any(1UL))),
              "09 08 01 00 00 00 00 00 00 00");
}

TEST(TypeSerializerTest, NestedCommandHeaderHoldsTheCountOnly) {
    // Tag 00, count 2, runtime 03, type 06: the int and the string are counted but not written, so
    // whoever builds the message must append them.
    const Command command(static_cast<Runtime>(3), CommandType::GetType, {1, std::string("x")});
    EXPECT_EQ(ToHex(TypeSerializer::Serialize(command)), "00 02 00 00 00 03 06");
}

TEST(TypeSerializerTest, RefusesKindsWithoutAnEncoding) {
    const std::string prefix = "No type found in TypeSerializer::Serialize for type: ";
    const std::any refused[] = {
        std::wstring(L"a"),
        static_cast<short>(1),
        1.0L,
        otherInt64,
        otherUInt64,
        std::any(),
        Command(Runtime::Cpp, CommandType::Value, {}),
        std::make_shared<Command>(Runtime::Cpp, CommandType::Value, std::deque<std::any>{}),
        std::deque<std::any>{1},
    };
    for (const auto& value : refused) {
        EXPECT_EQ(ErrorOf([&] { TypeSerializer::Serialize(value); }), prefix + value.type().name());
    }
    EXPECT_EQ(ErrorOf([] { TypeSerializer::Serialize(std::any(static_cast<const char*>(nullptr))); }),
              "Error in TypeSerializer::Serialize. Null character pointer.");
}

TEST(TypeDeserializerTest, ReadsLittleEndianValuesAndKeepsFloatBits) {
    EXPECT_EQ(TypeDeserializer::DeserializeInt32(FromHex("ff ff ff ff")), -1);
    EXPECT_EQ(TypeDeserializer::DeserializeUInt32(FromHex("04 03 02 01")), 0x01020304u);
    EXPECT_EQ(TypeDeserializer::DeserializeInt64(FromHex("00 00 00 00 00 00 00 80")), INT64_MIN);
    EXPECT_EQ(TypeDeserializer::DeserializeUInt64(FromHex("08 07 06 05 04 03 02 01")), 0x0102030405060708u);
    // A NaN is unequal to itself, so only its bits can show that the payload 1 survived. The
    // double below is a signalling NaN, which arithmetic would turn into a quiet one with other
    // bits.
    EXPECT_EQ(std::bit_cast<uint32_t>(TypeDeserializer::DeserializeFloat(FromHex("01 00 c0 7f"))), 0x7FC00001u);
    EXPECT_EQ(std::bit_cast<uint64_t>(TypeDeserializer::DeserializeDouble(FromHex("01 00 00 00 00 00 f0 7f"))),
              0x7FF0000000000001u);
    // -0.0 == 0.0 is true, so an equality check would miss a lost sign.
    EXPECT_TRUE(std::signbit(TypeDeserializer::DeserializeDouble(FromHex("00 00 00 00 00 00 00 80"))));
    EXPECT_EQ(TypeDeserializer::DeserializeChar(0xFF), static_cast<char>(-1));
    EXPECT_EQ(TypeDeserializer::DeserializeByte(0xFF), 0xFF);
    EXPECT_FALSE(TypeDeserializer::DeserializeBool(0));
    EXPECT_TRUE(TypeDeserializer::DeserializeBool(1));
}

TEST(TypeDeserializerTest, RefusesWrongSizesAndBadBooleans) {
    const std::vector<unsigned char> three(3), five(5), seven(7), nine(9);
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { TypeDeserializer::DeserializeInt32(three); },
         "Wrong size of encoded_value in TypeDeserializer::DeserializeInt32"},
        {[&] { TypeDeserializer::DeserializeUInt32(five); },
         "Wrong size of encoded_value in TypeDeserializer::DeserializeUInt32"},
        {[&] { TypeDeserializer::DeserializeFloat(three); },
         "Wrong size of encoded_value in TypeDeserializer::DeserializeFloat"},
        {[&] { TypeDeserializer::DeserializeInt64(seven); },
         "Wrong size of encoded_value in TypeDeserializer::DeserializeInt64"},
        {[&] { TypeDeserializer::DeserializeUInt64(nine); },
         "Wrong size of encoded_value in TypeDeserializer::DeserializeUInt64"},
        {[&] { TypeDeserializer::DeserializeDouble(seven); },
         "Wrong size of encoded_value in TypeDeserializer::DeserializeDouble"},
        {[] { TypeDeserializer::DeserializeBool(2); }, "Wrong encoded_value in TypeDeserializer::DeserializeBool"},
    };
    for (const auto& [action, message] : cases) {
        EXPECT_EQ(ErrorOf(action), message);
    }
}

TEST(TypeDeserializerTest, StringModes) {
    using Mode = StringEncodingMode;
    // ASCII mode does not limit bytes to 7 bits: ff is kept. The literal is split because the a
    // would otherwise be read as another digit of the hex escape.
    EXPECT_EQ(std::any_cast<std::string>(TypeDeserializer::DeserializeString(Mode::ASCII, FromHex("ff 61"))),
              "\xff"
              "a");
    EXPECT_TRUE(std::any_cast<std::u8string>(TypeDeserializer::DeserializeString(Mode::UTF8, FromHex("c3 a9"))) ==
                u8"\u00e9");
    // Seven bytes make three units; the odd last byte 64 is dropped without an error.
    EXPECT_EQ(std::any_cast<std::u16string>(
                  TypeDeserializer::DeserializeString(Mode::UTF16, FromHex("61 00 62 00 63 00 64"))),
              u"abc");
    // Empty strings decode, since the encoder writes them.
    EXPECT_EQ(std::any_cast<std::string>(TypeDeserializer::DeserializeString(Mode::ASCII, {})), "");
    EXPECT_TRUE(std::any_cast<std::u8string>(TypeDeserializer::DeserializeString(Mode::UTF8, {})) == u8"");
    EXPECT_EQ(std::any_cast<std::u16string>(TypeDeserializer::DeserializeString(Mode::UTF16, {})), u"");

    EXPECT_EQ(ErrorOf([] { TypeDeserializer::DeserializeString(Mode::UTF32, FromHex("61 00 00 00")); }),
              "StringEncodingMode::UTF32 not implemented");
    // Even an empty string is refused in this mode, unlike in the three modes above.
    EXPECT_EQ(ErrorOf([] { TypeDeserializer::DeserializeString(Mode::UTF32, {}); }),
              "StringEncodingMode::UTF32 not implemented");
    // 4 is the first value past the modes 0 to 3 that the encoder writes, 255 the largest that
    // fits the mode byte.
    for (int mode : {4, 255}) {
        EXPECT_EQ(ErrorOf([mode] { TypeDeserializer::DeserializeString(static_cast<Mode>(mode), FromHex("61")); }),
                  "DeserializeString argument out of range");
    }
}

}  // namespace
