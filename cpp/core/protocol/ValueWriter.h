/*
 * Pairs C++ values with their type tag or string mode and hands them to a WireWriter. For a
 * std::any, WriteValueOrFindCommand asks KindOf for the held kind, and WriteHeld unwraps the value
 * for the matching Write overload or, if it is a character pointer, for WritePointer. All strings
 * end in WriteString, which bounds their length. Commands are handed back instead, so the caller
 * has to write their header and values.
 */
#pragma once

#include <any>
#include <bit>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/command/Command.h"
#include "core/definitions/StringEncodingMode.h"
#include "core/definitions/Type.h"
#include "core/protocol/HeldKind.h"
#include "core/protocol/WireWriter.h"

// The elements of single values, written into a WireWriter. Inline, so that the message
// encoder's loop pays no call per value.
namespace QuorvelNS::Cpp::Core::Protocol::ValueWriter {

using Definitions::StringEncodingMode;
using Definitions::Type;

// None of these three returns, so the code after a failed check can rely on the check having
// passed.
[[noreturn]] void StringTooLong();
[[noreturn]] void NullTextPointer();
[[noreturn]] void NoWireForm(const std::any& value);

// The width of bits becomes the element's size, so it must be the tag's own width. Hence the casts
// in the overloads below: value ? 1 : 0 is an int, and without its cast a bool would go out with
// size 4 instead of 1.
template <typename Unsigned>
void WriteFixed(WireWriter& out, Type tag, Unsigned bits) {
    out.Fixed(static_cast<unsigned char>(tag), sizeof bits, bits);
}

template <typename CharT>
void WriteString(WireWriter& out, StringEncodingMode mode, const CharT* units, size_t count) {
    // The limit is on bytes, since the length field is a signed 32-bit byte count. Dividing avoids
    // overflow in count * sizeof(CharT); for char16_t at most 1073741823 units pass.
    if (count > INT_MAX / sizeof(CharT)) {
        StringTooLong();
    }
    out.String(static_cast<unsigned char>(mode), units, count);
}

inline void Write(WireWriter& out, bool value) {
    WriteFixed(out, Type::Bool, static_cast<uint8_t>(value ? 1 : 0));
}
inline void Write(WireWriter& out, unsigned char value) {
    WriteFixed(out, Type::Byte, static_cast<uint8_t>(value));
}
inline void Write(WireWriter& out, char value) {
    WriteFixed(out, Type::Char, static_cast<uint8_t>(value));
}
inline void Write(WireWriter& out, int value) {
    WriteFixed(out, Type::Int32, static_cast<uint32_t>(value));
}
inline void Write(WireWriter& out, unsigned int value) {
    WriteFixed(out, Type::UInt32, static_cast<uint32_t>(value));
}
inline void Write(WireWriter& out, int64_t value) {
    WriteFixed(out, Type::Int64, static_cast<uint64_t>(value));
}
inline void Write(WireWriter& out, uint64_t value) {
    WriteFixed(out, Type::UInt64, value);
}
inline void Write(WireWriter& out, float value) {
    // Keeps the exact bits, as 0x3FC00000 for 1.5f, where a static_cast would cut the value to 1.
    WriteFixed(out, Type::Float, std::bit_cast<uint32_t>(value));
}
inline void Write(WireWriter& out, double value) {
    WriteFixed(out, Type::Double, std::bit_cast<uint64_t>(value));
}

inline void Write(WireWriter& out, const std::string& value) {
    WriteString(out, StringEncodingMode::ASCII, value.data(), value.size());
}
inline void Write(WireWriter& out, const std::u8string& value) {
    WriteString(out, StringEncodingMode::UTF8, value.data(), value.size());
}
inline void Write(WireWriter& out, const std::u16string& value) {
    WriteString(out, StringEncodingMode::UTF16, value.data(), value.size());
}
inline void Write(WireWriter& out, const std::u32string& value) {
    WriteString(out, StringEncodingMode::UTF32, value.data(), value.size());
}
inline void Write(WireWriter& out, const std::wstring& value) {
    // Where wchar_t has 2 bytes, as on Windows, the build stops here instead of marking 16-bit
    // units as UTF-32.
    static_assert(sizeof(wchar_t) == 4, "wide strings travel as UTF-32");
    WriteString(out, StringEncodingMode::UTF32, value.data(), value.size());
}

// A zero-terminated text held by pointer, written as the string it points to.
template <typename CharT>
void WritePointer(WireWriter& out, const CharT* text) {
    if (text == nullptr) {
        NullTextPointer();
    }
    // Indexed by unit size minus one: 1 byte gives ASCII, 2 UTF16, 4 UTF32. The third entry only
    // fills the gap for size 3.
    constexpr StringEncodingMode modes[] = {StringEncodingMode::ASCII, StringEncodingMode::UTF16,
                                            StringEncodingMode::ASCII, StringEncodingMode::UTF32};
    StringEncodingMode mode = modes[sizeof(CharT) - 1];
    // char8_t is as wide as char, so the table alone would mark it ASCII.
    if constexpr (std::is_same_v<CharT, char8_t>) {
        mode = StringEncodingMode::UTF8;
    }
    // Counts units up to the terminator, which is not written. Text held by pointer thus ends at
    // its first zero, while a std::string is written to its full size().
    const std::basic_string_view<CharT> view(text);
    WriteString(out, mode, view.data(), view.size());
}

// T must be exactly the held type: the pointer form of any_cast gives null for another type, and
// the result is dereferenced unchecked.
template <typename T>
void WriteHeld(WireWriter& out, const std::any& value) {
    if constexpr (std::is_pointer_v<T>) {
        WritePointer(out, *std::any_cast<T>(&value));
    } else {
        Write(out, *std::any_cast<T>(&value));
    }
}

// The message encoder's step: writes the element of value into out, or, for a nested
// command (held by value or by std::shared_ptr, which may be null), writes nothing and
// returns it. Throws for a kind without a wire form.
[[gnu::always_inline]] inline std::optional<const Command::Command*> WriteValueOrFindCommand(WireWriter& out,
                                                                                             const std::any& value) {
    switch (KindOf(value)) {
#define QUORVEL_WRITE_KIND(kind, type, simple) \
    case HeldKind::kind: WriteHeld<type>(out, value); break;
        // Expands to one case per row of the kind table, so a kind added there also needs a Write
        // overload for its type, unless it is a pointer.
        QUORVEL_VALUE_KINDS(QUORVEL_WRITE_KIND)
#undef QUORVEL_WRITE_KIND
        case HeldKind::Command: return std::any_cast<Command::Command>(&value);
        // An empty shared_ptr gives an optional that holds a null pointer, which differs from
        // nullopt; callers test the optional first, then the pointer. The command stays owned by
        // value.
        case HeldKind::SharedCommand: return std::any_cast<std::shared_ptr<Command::Command>>(&value)->get();
        default: NoWireForm(value);
    }
    // An empty optional tells the caller that the element has been written.
    return std::nullopt;
}

}  // namespace QuorvelNS::Cpp::Core::Protocol::ValueWriter
