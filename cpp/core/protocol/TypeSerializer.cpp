#include "core/protocol/TypeSerializer.h"

#include <climits>
#include <cstring>
#include <typeinfo>

#include "QuorvelCppException.h"
#include "core/definitions/StringEncodingMode.h"
#include "core/definitions/Type.h"

namespace QuorvelNS::Cpp::Core::Protocol {

using Definitions::StringEncodingMode;
using Definitions::Type;

namespace {

// Tag, size byte, then the value's bytes least significant first, whatever the host order.
template <typename Unsigned>
std::vector<unsigned char> FixedSizeElement(Type tag, Unsigned bits) {
    std::vector<unsigned char> element{static_cast<unsigned char>(tag), static_cast<unsigned char>(sizeof bits)};
    for (size_t i = 0; i < sizeof bits; ++i) {
        element.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    }
    return element;
}

// Tag, mode, byte length, then each code unit little-endian.
template <typename CharT>
std::vector<unsigned char> StringElement(StringEncodingMode mode, const std::basic_string<CharT>& text) {
    if (text.size() > INT_MAX / sizeof(CharT)) {
        throw QuorvelCppException("Error in TypeSerializer::Serialize. String is too long for its 32-bit length field.");
    }
    std::vector<unsigned char> element{static_cast<unsigned char>(Type::String), static_cast<unsigned char>(mode)};
    const auto length = TypeSerializer::SerializeSize(static_cast<int>(text.size() * sizeof(CharT)));
    element.insert(element.end(), length.begin(), length.end());
    element.reserve(element.size() + text.size() * sizeof(CharT));
    for (CharT unit : text) {
        const auto bits = static_cast<std::make_unsigned_t<CharT>>(unit);
        for (size_t i = 0; i < sizeof(CharT); ++i) {
            element.push_back(static_cast<unsigned char>(static_cast<uint32_t>(bits) >> (8 * i)));
        }
    }
    return element;
}

template <typename CharT>
std::basic_string<CharT> FromPointer(const std::any& value) {
    const CharT* text = std::any_cast<const CharT*>(value);
    if (text == nullptr) {
        throw QuorvelCppException("Error in TypeSerializer::Serialize. Null character pointer.");
    }
    return std::basic_string<CharT>(text);
}

template <typename T>
bool Holds(const std::any& value) {
    return value.type() == typeid(T);
}

}  // namespace

std::vector<unsigned char> TypeSerializer::Serialize(bool value) {
    return {static_cast<unsigned char>(Type::Bool), 1, static_cast<unsigned char>(value ? 1 : 0)};
}

std::vector<unsigned char> TypeSerializer::Serialize(unsigned char value) {
    return {static_cast<unsigned char>(Type::Byte), 1, value};
}

std::vector<unsigned char> TypeSerializer::Serialize(char value) {
    return {static_cast<unsigned char>(Type::Char), 1, static_cast<unsigned char>(value)};
}

std::vector<unsigned char> TypeSerializer::Serialize(int value) {
    return FixedSizeElement(Type::Int32, static_cast<uint32_t>(value));
}

std::vector<unsigned char> TypeSerializer::Serialize(unsigned int value) {
    return FixedSizeElement(Type::UInt32, static_cast<uint32_t>(value));
}

std::vector<unsigned char> TypeSerializer::Serialize(int64_t value) {
    return FixedSizeElement(Type::Int64, static_cast<uint64_t>(value));
}

std::vector<unsigned char> TypeSerializer::Serialize(uint64_t value) {
    return FixedSizeElement(Type::UInt64, value);
}

std::vector<unsigned char> TypeSerializer::Serialize(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return FixedSizeElement(Type::Float, bits);
}

std::vector<unsigned char> TypeSerializer::Serialize(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return FixedSizeElement(Type::Double, bits);
}

std::vector<unsigned char> TypeSerializer::Serialize(const std::string& value) {
    return StringElement(StringEncodingMode::ASCII, value);
}

std::vector<unsigned char> TypeSerializer::Serialize(const std::u8string& value) {
    return StringElement(StringEncodingMode::UTF8, value);
}

std::vector<unsigned char> TypeSerializer::Serialize(const std::u16string& value) {
    return StringElement(StringEncodingMode::UTF16, value);
}

std::vector<unsigned char> TypeSerializer::Serialize(const std::u32string& value) {
    return StringElement(StringEncodingMode::UTF32, value);
}

std::vector<unsigned char> TypeSerializer::Serialize(const std::wstring& value) {
    static_assert(sizeof(wchar_t) == 4, "wide strings travel as UTF-32");
    return StringElement(StringEncodingMode::UTF32, value);
}

std::vector<unsigned char> TypeSerializer::Serialize(const Command::Command& command) {
    if (command.payload.size() > INT_MAX) {
        throw QuorvelCppException("Error in TypeSerializer::Serialize. Command has too many values for its 32-bit count.");
    }
    std::vector<unsigned char> header{static_cast<unsigned char>(Type::Command)};
    const auto count = SerializeSize(static_cast<int>(command.payload.size()));
    header.insert(header.end(), count.begin(), count.end());
    header.push_back(static_cast<unsigned char>(command.runtime));
    header.push_back(static_cast<unsigned char>(command.commandType));
    return header;
}

std::vector<unsigned char> TypeSerializer::Serialize(const std::any& value) {
    if (Holds<bool>(value)) return Serialize(std::any_cast<bool>(value));
    if (Holds<unsigned char>(value)) return Serialize(std::any_cast<unsigned char>(value));
    if (Holds<char>(value)) return Serialize(std::any_cast<char>(value));
    if (Holds<std::string>(value)) return Serialize(std::any_cast<const std::string&>(value));
    if (Holds<std::u8string>(value)) return Serialize(std::any_cast<const std::u8string&>(value));
    if (Holds<std::u16string>(value)) return Serialize(std::any_cast<const std::u16string&>(value));
    if (Holds<std::u32string>(value)) return Serialize(std::any_cast<const std::u32string&>(value));
    if (Holds<const char*>(value)) return Serialize(FromPointer<char>(value));
#if !defined(__APPLE__)
    if (Holds<const char8_t*>(value)) return Serialize(FromPointer<char8_t>(value));
#endif
    if (Holds<const char16_t*>(value)) return Serialize(FromPointer<char16_t>(value));
    if (Holds<const char32_t*>(value)) return Serialize(FromPointer<char32_t>(value));
    if (Holds<const wchar_t*>(value)) return Serialize(FromPointer<wchar_t>(value));
    if (Holds<int>(value)) return Serialize(std::any_cast<int>(value));
    if (Holds<int64_t>(value)) return Serialize(std::any_cast<int64_t>(value));
    if (Holds<float>(value)) return Serialize(std::any_cast<float>(value));
    if (Holds<double>(value)) return Serialize(std::any_cast<double>(value));
    if (Holds<unsigned int>(value)) return Serialize(std::any_cast<unsigned int>(value));
    if (Holds<uint64_t>(value)) return Serialize(std::any_cast<uint64_t>(value));
    throw QuorvelCppException(std::string("No type found in TypeSerializer::Serialize for type: ") + value.type().name());
}

std::vector<unsigned char> TypeSerializer::SerializeSize(int size) {
    const auto bits = static_cast<uint32_t>(size);
    return {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits >> 16),
            static_cast<unsigned char>(bits >> 24)};
}

}  // namespace QuorvelNS::Cpp::Core::Protocol
