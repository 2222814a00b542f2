#include "core/command/HeldType.h"

#include <memory>
#include <string>

#include "core/command/Command.h"

namespace QuorvelNS::Cpp::Core::Command {

namespace {

HeldKind KindByAddress(const std::type_info& held) {
    static const KindTable byAddress = [] {
        KindTable table{};
        for (const KnownKind& known : KnownKinds()) {
            table.Add(known.type, known.kind);
        }
        return table;
    }();
    return byAddress.Find(&held);
}

}  // namespace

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
        {&typeid(Command), HeldKind::Command, Command(Runtime::Cpp, CommandType::Value)},
        {&typeid(std::shared_ptr<Command>), HeldKind::SharedCommand, std::shared_ptr<Command>()},
    };
    return kinds;
}

void KindTable::Add(const void* key, HeldKind kind) {
    size_t slot = SlotOf(key);
    while (slots[slot].key != nullptr) {
        slot = (slot + 1) % Slots;
    }
    slots[slot] = {key, kind};
}

HeldKind KindOfType(const std::type_info& held) {
    if (const HeldKind kind = KindByAddress(held); kind != HeldKind::None) {
        return kind;
    }
    for (const KnownKind& known : KnownKinds()) {
        if (*known.type == held) {
            return known.kind;
        }
    }
    return HeldKind::None;
}

bool IsUsualKind(const std::type_info& held) {
    return KindByAddress(held) != HeldKind::None;
}

}  // namespace QuorvelNS::Cpp::Core::Command
