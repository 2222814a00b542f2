#include "core/protocol/TypeSerializer.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <typeinfo>

#include "QuorvelCppException.h"
#include "core/definitions/StringEncodingMode.h"
#include "core/definitions/Type.h"

namespace QuorvelNS::Cpp::Core::Protocol {

using Command::Command;
using Definitions::StringEncodingMode;
using Definitions::Type;

namespace {

template <typename Unsigned>
void WriteFixed(WireWriter& out, Type tag, Unsigned bits) {
    out.Fixed(static_cast<unsigned char>(tag), sizeof bits, bits);
}

template <typename CharT>
void WriteString(WireWriter& out, StringEncodingMode mode, const CharT* units, size_t count) {
    if (count > INT_MAX / sizeof(CharT)) {
        throw QuorvelCppException(
            "Error in TypeSerializer::Serialize. String is too long for its 32-bit length field.");
    }
    out.String(static_cast<unsigned char>(mode), units, count);
}

void Write(WireWriter& out, bool value) {
    WriteFixed(out, Type::Bool, static_cast<uint8_t>(value ? 1 : 0));
}
void Write(WireWriter& out, unsigned char value) {
    WriteFixed(out, Type::Byte, static_cast<uint8_t>(value));
}
void Write(WireWriter& out, char value) {
    WriteFixed(out, Type::Char, static_cast<uint8_t>(value));
}
void Write(WireWriter& out, int value) {
    WriteFixed(out, Type::Int32, static_cast<uint32_t>(value));
}
void Write(WireWriter& out, unsigned int value) {
    WriteFixed(out, Type::UInt32, static_cast<uint32_t>(value));
}
void Write(WireWriter& out, int64_t value) {
    WriteFixed(out, Type::Int64, static_cast<uint64_t>(value));
}
void Write(WireWriter& out, uint64_t value) {
    WriteFixed(out, Type::UInt64, value);
}
void Write(WireWriter& out, float value) {
    WriteFixed(out, Type::Float, std::bit_cast<uint32_t>(value));
}
void Write(WireWriter& out, double value) {
    WriteFixed(out, Type::Double, std::bit_cast<uint64_t>(value));
}

void Write(WireWriter& out, const std::string& value) {
    WriteString(out, StringEncodingMode::ASCII, value.data(), value.size());
}
void Write(WireWriter& out, const std::u8string& value) {
    WriteString(out, StringEncodingMode::UTF8, value.data(), value.size());
}
void Write(WireWriter& out, const std::u16string& value) {
    WriteString(out, StringEncodingMode::UTF16, value.data(), value.size());
}
void Write(WireWriter& out, const std::u32string& value) {
    WriteString(out, StringEncodingMode::UTF32, value.data(), value.size());
}
void Write(WireWriter& out, const std::wstring& value) {
    static_assert(sizeof(wchar_t) == 4, "wide strings travel as UTF-32");
    WriteString(out, StringEncodingMode::UTF32, value.data(), value.size());
}

template <typename CharT>
void Write(WireWriter& out, std::basic_string_view<CharT> text) {
    constexpr StringEncodingMode modes[] = {StringEncodingMode::ASCII, StringEncodingMode::UTF16,
                                            StringEncodingMode::ASCII, StringEncodingMode::UTF32};
    StringEncodingMode mode = modes[sizeof(CharT) - 1];
    if constexpr (std::is_same_v<CharT, char8_t>) {
        mode = StringEncodingMode::UTF8;
    }
    WriteString(out, mode, text.data(), text.size());
}

// A zero-terminated text held by pointer, written as the string it points to.
template <typename CharT>
void WritePointer(WireWriter& out, const CharT* text) {
    if (text == nullptr) {
        throw QuorvelCppException("Error in TypeSerializer::Serialize. Null character pointer.");
    }
    Write(out, std::basic_string_view<CharT>(text));
}

// Writes the value found in a std::any, or returns the nested command it holds.
using Writer = std::optional<const Command*> (*)(WireWriter&, const std::any&);

template <typename T>
std::optional<const Command*> WriteHeld(WireWriter& out, const std::any& value) {
    if constexpr (std::is_pointer_v<T>) {
        WritePointer(out, *std::any_cast<T>(&value));
    } else {
        Write(out, *std::any_cast<T>(&value));
    }
    return std::nullopt;
}

std::optional<const Command*> HeldCommand(WireWriter&, const std::any& value) {
    return std::any_cast<Command>(&value);
}

std::optional<const Command*> SharedCommand(WireWriter&, const std::any& value) {
    return std::any_cast<std::shared_ptr<Command>>(&value)->get();
}

struct Row {
    const std::type_info* type;
    Writer write;
};

// The kinds with a wire form, in the order in which they are matched, and nested commands.
// A held type matches exactly; no conversions between kinds.
const Row Rows[] = {
    {&typeid(bool), &WriteHeld<bool>},
    {&typeid(unsigned char), &WriteHeld<unsigned char>},
    {&typeid(char), &WriteHeld<char>},
    {&typeid(std::string), &WriteHeld<std::string>},
    {&typeid(std::u8string), &WriteHeld<std::u8string>},
    {&typeid(std::u16string), &WriteHeld<std::u16string>},
    {&typeid(std::u32string), &WriteHeld<std::u32string>},
    {&typeid(const char*), &WriteHeld<const char*>},
#if !defined(__APPLE__)
    {&typeid(const char8_t*), &WriteHeld<const char8_t*>},
#endif
    {&typeid(const char16_t*), &WriteHeld<const char16_t*>},
    {&typeid(const char32_t*), &WriteHeld<const char32_t*>},
    {&typeid(const wchar_t*), &WriteHeld<const wchar_t*>},
    {&typeid(int), &WriteHeld<int>},
    {&typeid(int64_t), &WriteHeld<int64_t>},
    {&typeid(float), &WriteHeld<float>},
    {&typeid(double), &WriteHeld<double>},
    {&typeid(unsigned int), &WriteHeld<unsigned int>},
    {&typeid(uint64_t), &WriteHeld<uint64_t>},
    {&typeid(Command), &HeldCommand},
    {&typeid(std::shared_ptr<Command>), &SharedCommand},
};

// The rows by the address of their type_info, in an open-addressing table built once.
class RowIndex {
public:
    RowIndex() {
        for (const Row& row : Rows) {
            size_t slot = SlotOf(row.type);
            while (slots[slot].type != nullptr) {
                slot = (slot + 1) % Slots;
            }
            slots[slot] = row;
        }
    }

    Writer Find(const std::type_info* type) const {
        for (size_t slot = SlotOf(type); slots[slot].type != nullptr; slot = (slot + 1) % Slots) {
            if (slots[slot].type == type) {
                return slots[slot].write;
            }
        }
        return nullptr;
    }

private:
    static constexpr size_t Slots = 64;
    static size_t SlotOf(const std::type_info* type) {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(type) * 0x9E3779B97F4A7C15ull) >> 58);
    }

    Row slots[Slots] = {};
};

// The type_info objects of one program are unique almost always, so comparing addresses
// finds the row; the full comparison (by name) is only the fallback.
Writer Find(const std::type_info& held) {
    static const RowIndex index;
    if (const Writer write = index.Find(&held)) {
        return write;
    }
    for (const Row& row : Rows) {
        if (*row.type == held) {
            return row.write;
        }
    }
    return nullptr;
}

[[noreturn]] void NoTypeFound(const std::any& value) {
    throw QuorvelCppException(std::string("No type found in TypeSerializer::Serialize for type: ") +
                              value.type().name());
}

template <typename T>
std::vector<unsigned char> Element(const T& value, size_t size) {
    WireWriter out(size);
    Write(out, value);
    return out.Take();
}

template <typename CharT>
std::vector<unsigned char> StringElement(const std::basic_string<CharT>& value) {
    return Element(value, QUORVEL_WIRE_STRING_HEADER_LENGTH + value.size() * sizeof(CharT));
}

}  // namespace

std::optional<const Command*> TypeSerializer::WriteValueOrFindCommand(WireWriter& out, const std::any& value) {
    const Writer write = Find(value.type());
    if (write == nullptr) {
        NoTypeFound(value);
    }
    return write(out, value);
}

std::vector<unsigned char> TypeSerializer::Serialize(bool value) {
    return Element(value, 3);
}
std::vector<unsigned char> TypeSerializer::Serialize(unsigned char value) {
    return Element(value, 3);
}
std::vector<unsigned char> TypeSerializer::Serialize(char value) {
    return Element(value, 3);
}
std::vector<unsigned char> TypeSerializer::Serialize(int value) {
    return Element(value, 6);
}
std::vector<unsigned char> TypeSerializer::Serialize(unsigned int value) {
    return Element(value, 6);
}
std::vector<unsigned char> TypeSerializer::Serialize(int64_t value) {
    return Element(value, 10);
}
std::vector<unsigned char> TypeSerializer::Serialize(uint64_t value) {
    return Element(value, 10);
}
std::vector<unsigned char> TypeSerializer::Serialize(float value) {
    return Element(value, 6);
}
std::vector<unsigned char> TypeSerializer::Serialize(double value) {
    return Element(value, 10);
}
std::vector<unsigned char> TypeSerializer::Serialize(const std::string& value) {
    return StringElement(value);
}
std::vector<unsigned char> TypeSerializer::Serialize(const std::u8string& value) {
    return StringElement(value);
}
std::vector<unsigned char> TypeSerializer::Serialize(const std::u16string& value) {
    return StringElement(value);
}
std::vector<unsigned char> TypeSerializer::Serialize(const std::u32string& value) {
    return StringElement(value);
}
std::vector<unsigned char> TypeSerializer::Serialize(const std::wstring& value) {
    return StringElement(value);
}

std::vector<unsigned char> TypeSerializer::Serialize(const Command& command) {
    WireWriter out(QUORVEL_WIRE_COMMAND_HEADER_LENGTH);
    SerializeHeader(out, command);
    return out.Take();
}

void TypeSerializer::SerializeHeader(WireWriter& out, const Command& command) {
    if (command.payload.size() > INT_MAX) {
        throw QuorvelCppException(
            "Error in TypeSerializer::Serialize. Command has too many values for its 32-bit count.");
    }
    out.CommandHeader(static_cast<int32_t>(command.payload.size()), static_cast<unsigned char>(command.runtime),
                      static_cast<unsigned char>(command.commandType));
}

// Only values with an element of their own; a nested command is not one.
std::vector<unsigned char> TypeSerializer::Serialize(const std::any& value) {
    WireWriter out(16);
    if (WriteValueOrFindCommand(out, value)) {
        NoTypeFound(value);
    }
    return out.Take();
}

std::vector<unsigned char> TypeSerializer::SerializeSize(int size) {
    const auto bits = static_cast<uint32_t>(size);
    return {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
            static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
}

}  // namespace QuorvelNS::Cpp::Core::Protocol
