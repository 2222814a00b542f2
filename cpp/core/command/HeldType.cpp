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

// A value of kind T as this library makes it.
template <typename T>
std::any Sample() {
    // Command has no default constructor, so T{} would not compile for it.
    if constexpr (std::is_same_v<T, Command>) {
        return Command(Runtime::Cpp, CommandType::Value);
    } else {
        return T{};
    }
}

}  // namespace

std::span<const KnownKind> KnownKinds() {
    static const KnownKind kinds[] = {
#define QUORVEL_KNOWN_KIND(kind, type, simple) {&typeid(type), HeldKind::kind, Sample<type>()},
        QUORVEL_HELD_KINDS(QUORVEL_KNOWN_KIND)
#undef QUORVEL_KNOWN_KIND
    };
    return kinds;
}

void KindTable::Add(const void* key, HeldKind kind) {
    size_t slot = SlotOf(key);
    // Linear probing, wrapping from slot 63 to 0. Find must step the same way, and both rely on a
    // free slot to stop.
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
        if (SameTypeName(*known.type, held)) {
            return known.kind;
        }
    }
    return HeldKind::None;
}

bool IsUsualKind(const std::type_info& held) {
    // False also for a known type met through a second type_info, which sends Holds on to its full
    // comparison.
    return KindByAddress(held) != HeldKind::None;
}

}  // namespace QuorvelNS::Cpp::Core::Command
