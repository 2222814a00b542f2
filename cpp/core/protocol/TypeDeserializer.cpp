/*
 * Rebuilds C++ values from the bare value bytes of a message element, least significant byte
 * first. The numeric methods share two helpers: LittleEndian checks the byte count and assembles
 * an unsigned integer, and FromBits turns that integer's bits into a floating-point value. Strings
 * are built by encoding mode and come back in a std::any. Nothing is kept between calls.
 */
#include "core/protocol/TypeDeserializer.h"

#include <cstring>
#include <string>

#include "QuorvelCppException.h"

namespace QuorvelNS::Cpp::Core::Protocol {

using Definitions::StringEncodingMode;

namespace {

// Assembles a little-endian value of exactly sizeof(Unsigned) bytes.
template <typename Unsigned>
Unsigned LittleEndian(const std::vector<unsigned char>& bytes, const char* wrongSizeMessage) {
    if (bytes.size() != sizeof(Unsigned)) {
        throw QuorvelCppException(wrongSizeMessage);
    }
    Unsigned value = 0;
    for (size_t i = 0; i < sizeof(Unsigned); ++i) {
        // The cast widens the byte before the shift; a promoted int could not be shifted by 32 or
        // more for the 64-bit values. Bytes 2C 01 00 00 give 0x2C + (0x01 << 8) = 300.
        value |= static_cast<Unsigned>(bytes[i]) << (8 * i);
    }
    return value;
}

template <typename Float, typename Unsigned>
Float FromBits(Unsigned bits) {
    static_assert(sizeof(Float) == sizeof(Unsigned));
    Float value;
    // Copies the bit pattern where a cast would convert the number: 0x3F800000 becomes 1.0f, not
    // 1065353216.0f.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::u16string Utf16LittleEndian(const std::vector<unsigned char>& bytes) {
    std::u16string text;
    text.reserve(bytes.size() / 2);
    // With i + 1 on the left an empty vector never enters the loop; size() - 1 would wrap around
    // to a huge bound.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {  // an odd last byte is dropped
        text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    return text;
}

}  // namespace

bool TypeDeserializer::DeserializeBool(unsigned char encodedValue) {
    // A byte such as 2 is refused rather than read as true.
    if (encodedValue > 1) {
        throw QuorvelCppException("Wrong encoded_value in TypeDeserializer::DeserializeBool");
    }
    return encodedValue == 1;
}

unsigned char TypeDeserializer::DeserializeByte(unsigned char encodedValue) {
    return encodedValue;
}

char TypeDeserializer::DeserializeChar(unsigned char encodedValue) {
    return static_cast<char>(encodedValue);
}

int TypeDeserializer::DeserializeInt32(const std::vector<unsigned char>& encodedValue) {
    // The cast restores the sign: FF FF FF FF assembles to 4294967295 and becomes -1.
    return static_cast<int>(
        LittleEndian<uint32_t>(encodedValue, "Wrong size of encoded_value in TypeDeserializer::DeserializeInt32"));
}

unsigned int TypeDeserializer::DeserializeUInt32(const std::vector<unsigned char>& encodedValue) {
    return LittleEndian<uint32_t>(encodedValue, "Wrong size of encoded_value in TypeDeserializer::DeserializeUInt32");
}

float TypeDeserializer::DeserializeFloat(const std::vector<unsigned char>& encodedValue) {
    return FromBits<float>(
        LittleEndian<uint32_t>(encodedValue, "Wrong size of encoded_value in TypeDeserializer::DeserializeFloat"));
}

int64_t TypeDeserializer::DeserializeInt64(const std::vector<unsigned char>& encodedValue) {
    return static_cast<int64_t>(
        LittleEndian<uint64_t>(encodedValue, "Wrong size of encoded_value in TypeDeserializer::DeserializeInt64"));
}

uint64_t TypeDeserializer::DeserializeUInt64(const std::vector<unsigned char>& encodedValue) {
    return LittleEndian<uint64_t>(encodedValue, "Wrong size of encoded_value in TypeDeserializer::DeserializeUInt64");
}

double TypeDeserializer::DeserializeDouble(const std::vector<unsigned char>& encodedValue) {
    return FromBits<double>(
        LittleEndian<uint64_t>(encodedValue, "Wrong size of encoded_value in TypeDeserializer::DeserializeDouble"));
}

// An empty byte vector gives an empty string of the mode's kind: the encoder writes such
// elements, so refusing them would lose data.
std::any TypeDeserializer::DeserializeString(StringEncodingMode mode, const std::vector<unsigned char>& encodedValue) {
    // The mode decides the type held in the std::any, so a caller has to any_cast to exactly that
    // string type.
    switch (mode) {
        case StringEncodingMode::ASCII: return std::string(encodedValue.begin(), encodedValue.end());
        case StringEncodingMode::UTF8: return std::u8string(encodedValue.begin(), encodedValue.end());
        case StringEncodingMode::UTF16: return Utf16LittleEndian(encodedValue);
        case StringEncodingMode::UTF32: throw QuorvelCppException("StringEncodingMode::UTF32 not implemented");
    }
    // Reached when mode matches none of the cases, as an enum cast from a raw byte can.
    throw QuorvelCppException("DeserializeString argument out of range");
}

}  // namespace QuorvelNS::Cpp::Core::Protocol
