#pragma once

#include <any>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <typeinfo>

namespace QuorvelNS::Cpp::Core::Command {

// The one list of payload kinds: every kind with a wire form (QUORVEL_VALUE_KINDS), then the
// two forms of a nested command. Each entry gives the kind's name, the type a std::any holds
// for it (exactly: no conversions between kinds, so a std::wstring, for one, is not a payload
// value) and whether a handler's answer of that kind is sent as it is (CppHandler; other
// answers become an empty string). The kind enumeration, the table of known kinds, the
// encoder's switch and the simple kinds are all made from it.
#if defined(__APPLE__)
#define QUORVEL_CHAR8_POINTER_KIND(KIND)  // the macOS build has no char8_t pointer kind
#else
#define QUORVEL_CHAR8_POINTER_KIND(KIND) KIND(Char8Pointer, const char8_t*, false)
#endif
#define QUORVEL_VALUE_KINDS(KIND)               \
    KIND(Bool, bool, true)                      \
    KIND(Byte, unsigned char, true)             \
    KIND(Char, char, true)                      \
    KIND(Int32, int, true)                      \
    KIND(UInt32, unsigned int, true)            \
    KIND(Int64, int64_t, true)                  \
    KIND(UInt64, uint64_t, true)                \
    KIND(Float, float, true)                    \
    KIND(Double, double, true)                  \
    KIND(String, std::string, true)             \
    KIND(U8String, std::u8string, false)        \
    KIND(U16String, std::u16string, false)      \
    KIND(U32String, std::u32string, false)      \
    KIND(CharPointer, const char*, true)        \
    QUORVEL_CHAR8_POINTER_KIND(KIND)            \
    KIND(Char16Pointer, const char16_t*, false) \
    KIND(Char32Pointer, const char32_t*, false) \
    KIND(WideCharPointer, const wchar_t*, false)
#define QUORVEL_HELD_KINDS(KIND)                                   \
    QUORVEL_VALUE_KINDS(KIND)                                      \
    KIND(Command, ::QuorvelNS::Cpp::Core::Command::Command, false) \
    KIND(SharedCommand, std::shared_ptr<::QuorvelNS::Cpp::Core::Command::Command>, false)

enum class HeldKind : unsigned char {
    None,  // no wire form, or an empty std::any
#define QUORVEL_KIND_NAME(kind, type, simple) kind,
    QUORVEL_HELD_KINDS(QUORVEL_KIND_NAME)
#undef QUORVEL_KIND_NAME
};

// Whether a handler's answer of this kind is sent as it is.
constexpr bool IsSimpleKind(HeldKind kind) {
    switch (kind) {
#define QUORVEL_KIND_IS_SIMPLE(kind, type, simple) \
    case HeldKind::kind: return simple;
        QUORVEL_HELD_KINDS(QUORVEL_KIND_IS_SIMPLE)
#undef QUORVEL_KIND_IS_SIMPLE
        default: return false;
    }
}

struct KnownKind {
    const std::type_info* type;
    HeldKind kind;
    std::any sample;  // a value of the kind, as this library makes it
};

// The list's kinds, in its order.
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
    static_assert(std::has_single_bit(Slots) && Slots > static_cast<size_t>(HeldKind::SharedCommand));

    // Fibonacci hashing: the top bits of the product pick the slot.
    static size_t SlotOf(const void* key) {
        constexpr int slotBits = std::countr_zero(Slots);
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull) >> (64 - slotBits));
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

// Whether two type_info objects name the same type, also when each library that made a value
// of it has a type_info of its own. Compares the names: type_info's == compares names with
// libstdc++, but only addresses with libc++ on x86_64 macOS, where a value made in another
// library would not be recognised.
inline bool SameTypeName(const std::type_info& a, const std::type_info& b) {
    return &a == &b || std::strcmp(a.name(), b.name()) == 0;
}

// Whether value holds a T. A name comparison is a strcmp call, so every "no" would cost a
// call: a usual kind is told apart by address. Names are compared only for other types,
// whose type_info may exist twice in a process (one per library).
template <typename T>
bool Holds(const std::any& value) {
    const std::type_info& held = value.type();
    if (&held == &typeid(T)) {
        return true;
    }
    return !IsUsualKind(held) && SameTypeName(held, typeid(T));
}

}  // namespace QuorvelNS::Cpp::Core::Command
