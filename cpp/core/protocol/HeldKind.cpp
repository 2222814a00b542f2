#include "core/protocol/HeldKind.h"

#include <memory>
#include <span>
#include <string>

#include "core/command/Command.h"

namespace QuorvelNS::Cpp::Core::Protocol {

KindTable bridgeManagers;  // zero-initialised, so empty until filled below

namespace {

struct KnownKind {
    const std::type_info* type;
    HeldKind kind;
    std::any sample;  // a value of the kind, as this library makes it
};

// Every kind with a wire form, and nested commands. A held type matches exactly; no
// conversions between kinds (a std::wstring, for one, is not a payload value).
std::span<const KnownKind> KnownKinds() {
    static const KnownKind kinds[] = {
        {&typeid(bool), HeldKind::Bool, false},
        {&typeid(unsigned char), HeldKind::Byte, static_cast<unsigned char>(0)},
        {&typeid(char), HeldKind::Char, '\0'},
        {&typeid(int), HeldKind::Int32, 0},
        {&typeid(unsigned int), HeldKind::UInt32, 0u},
        {&typeid(int64_t), HeldKind::Int64, int64_t{0}},
        {&typeid(uint64_t), HeldKind::UInt64, uint64_t{0}},
        {&typeid(float), HeldKind::Float, 0.0f},
        {&typeid(double), HeldKind::Double, 0.0},
        {&typeid(std::string), HeldKind::String, std::string()},
        {&typeid(std::u8string), HeldKind::U8String, std::u8string()},
        {&typeid(std::u16string), HeldKind::U16String, std::u16string()},
        {&typeid(std::u32string), HeldKind::U32String, std::u32string()},
        {&typeid(const char*), HeldKind::CharPointer, static_cast<const char*>(nullptr)},
#if !defined(__APPLE__)
        {&typeid(const char8_t*), HeldKind::Char8Pointer, static_cast<const char8_t*>(nullptr)},
#endif
        {&typeid(const char16_t*), HeldKind::Char16Pointer, static_cast<const char16_t*>(nullptr)},
        {&typeid(const char32_t*), HeldKind::Char32Pointer, static_cast<const char32_t*>(nullptr)},
        {&typeid(const wchar_t*), HeldKind::WideCharPointer, static_cast<const wchar_t*>(nullptr)},
        {&typeid(Command::Command), HeldKind::Command,
         Command::Command(Command::Runtime::Cpp, Command::CommandType::Value)},
        {&typeid(std::shared_ptr<Command::Command>), HeldKind::SharedCommand, std::shared_ptr<Command::Command>()},
    };
    return kinds;
}

// Whether a std::any's first word names its held type as KindOf expects: empty when the any
// is empty, the same for two values of one type (small or allocated), different for two types.
bool FirstWordNamesTheType() {
    const std::any empty, one = 1, two = 2, half = 0.5, a = std::string(64, 'a'), b = std::string(64, 'b');
    return sizeof(std::any) == 2 * sizeof(void*) && FirstWord(empty) == nullptr && FirstWord(one) != nullptr &&
           FirstWord(one) == FirstWord(two) && FirstWord(one) != FirstWord(half) && FirstWord(a) == FirstWord(b) &&
           FirstWord(a) != FirstWord(one);
}

// Filled while the library loads, before any thread can encode.
[[maybe_unused]] const bool managersKnown = [] {
    if (!FirstWordNamesTheType()) {
        return false;
    }
    for (const KnownKind& known : KnownKinds()) {
        bridgeManagers.Add(FirstWord(known.sample), known.kind);
    }
    return true;
}();

}  // namespace

void KindTable::Add(const void* key, HeldKind kind) {
    size_t slot = SlotOf(key);
    while (slots[slot].key != nullptr) {
        slot = (slot + 1) % Slots;
    }
    slots[slot] = {key, kind};
}

HeldKind KindOfType(const std::type_info& held) {
    static const KindTable byAddress = [] {
        KindTable table{};
        for (const KnownKind& known : KnownKinds()) {
            table.Add(known.type, known.kind);
        }
        return table;
    }();
    if (const HeldKind kind = byAddress.Find(&held); kind != HeldKind::None) {
        return kind;
    }
    for (const KnownKind& known : KnownKinds()) {
        if (*known.type == held) {
            return known.kind;
        }
    }
    return HeldKind::None;
}

}  // namespace QuorvelNS::Cpp::Core::Protocol
