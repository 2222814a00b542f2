/*
 * Declares stateless conversions from value bytes to C++ values; the caller has already split off
 * the element's header and picks the method that fits its type.
 */
#pragma once

#include <any>
#include <cstdint>
#include <vector>

#include "core/definitions/StringEncodingMode.h"

namespace QuorvelNS::Cpp::Core::Protocol {

// Turns value bytes (without tag, size byte, mode or length) back into a value.
class TypeDeserializer {
public:
    static bool DeserializeBool(unsigned char encodedValue);
    static unsigned char DeserializeByte(unsigned char encodedValue);
    static char DeserializeChar(unsigned char encodedValue);
    // The vector must hold exactly the number's width, 4 bytes here and 8 for the 64-bit types, or
    // the call throws.
    static int DeserializeInt32(const std::vector<unsigned char>& encodedValue);
    static unsigned int DeserializeUInt32(const std::vector<unsigned char>& encodedValue);
    static float DeserializeFloat(const std::vector<unsigned char>& encodedValue);
    static int64_t DeserializeInt64(const std::vector<unsigned char>& encodedValue);
    static uint64_t DeserializeUInt64(const std::vector<unsigned char>& encodedValue);
    static double DeserializeDouble(const std::vector<unsigned char>& encodedValue);
    // Gives std::string, std::u8string or std::u16string by mode; UTF32 throws.
    static std::any DeserializeString(Definitions::StringEncodingMode mode,
                                      const std::vector<unsigned char>& encodedValue);
};

}  // namespace QuorvelNS::Cpp::Core::Protocol
