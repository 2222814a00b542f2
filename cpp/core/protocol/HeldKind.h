#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <typeinfo>

namespace QuorvelNS::Cpp::Core::Protocol {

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

// The bridge's own std::any managers, by kind (see KindOf); empty where the standard library
// keeps them elsewhere.
extern KindTable bridgeManagers;

// The kind of a type not recognised by its manager: by the address of its type_info, then,
// for a type_info that exists twice in the process (one per library), by name.
HeldKind KindOfType(const std::type_info& held);

// libstdc++ keeps in a std::any's first word the address of its manager function, one per
// held type (and per library that made the value).
inline const void* FirstWord(const std::any& value) {
    const void* word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

// Comparing the manager with those of the values this bridge makes finds the kind of most
// values without a call; any other value (made in a library with its own copy of the
// manager, or under a layout the table was not filled for) is asked for its type.
inline HeldKind KindOf(const std::any& value) {
    if (const void* manager = FirstWord(value); manager != nullptr) {
        if (const HeldKind kind = bridgeManagers.Find(manager); kind != HeldKind::None) {
            return kind;
        }
    }
    return KindOfType(value.type());
}

}  // namespace QuorvelNS::Cpp::Core::Protocol
