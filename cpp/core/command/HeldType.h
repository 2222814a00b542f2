#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <span>
#include <typeinfo>

namespace QuorvelNS::Cpp::Core::Command {

// The kinds of payload value that have a wire form, and nested commands.
enum class HeldKind : unsigned char {
    None,  // no wire form, or an empty std::any
    Bool,
    Byte,
    Char,
    Int32,
    UInt32,
    Int64,
    UInt64,
    Float,
    Double,
    String,
    U8String,
    U16String,
    U32String,
    CharPointer,
    Char8Pointer,
    Char16Pointer,
    Char32Pointer,
    WideCharPointer,
    Command,
    SharedCommand,
};

struct KnownKind {
    const std::type_info* type;
    HeldKind kind;
    std::any sample;  // a value of the kind, as this library makes it
};

// Every kind with a wire form, and nested commands. A held type matches exactly; no
// conversions between kinds (a std::wstring, for one, is not a payload value).
std::span<const KnownKind> KnownKinds();

// A small open-addressing table from an address that identifies a type to its kind. Filled
// once before use; all-empty (zero-initialised) it finds nothing.
class KindTable {
public:
    void Add(const void* key, HeldKind kind);

    HeldKind Find(const void* key) const {
        for (size_t slot = SlotOf(key);; slot = (slot + 1) % Slots) {
            if (slots[slot].key == key) {
                return slots[slot].kind;
            }
            if (slots[slot].key == nullptr) {
                return HeldKind::None;
            }
        }
    }

private:
    static constexpr size_t Slots = 64;  // a power of two, well above the number of kinds
    static size_t SlotOf(const void* key) {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull) >> 58);
    }

    struct Slot {
        const void* key;
        HeldKind kind;
    };
    Slot slots[Slots];
};

// The kind of a held type: by the address of its type_info, then, for a type_info that
// exists twice in the process (one per library), by name.
HeldKind KindOfType(const std::type_info& held);

// Whether the held type is one of the known kinds, recognised by the address of its type_info.
bool IsUsualKind(const std::type_info& held);

// Whether value holds a T. libstdc++ compares type names (a strcmp call) whenever two
// type_info objects differ, so every "no" would cost a call: a usual kind is told apart by
// address. Names are compared only for other types, whose type_info may exist twice in a
// process (one per library).
template <typename T>
bool Holds(const std::any& value) {
    const std::type_info& held = value.type();
    if (&held == &typeid(T)) {
        return true;
    }
    return !IsUsualKind(held) && held == typeid(T);
}

}  // namespace QuorvelNS::Cpp::Core::Command
