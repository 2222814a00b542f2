#pragma once

#include <any>
#include <cstring>

#include "core/command/HeldType.h"

// libstdc++ keeps in a std::any's first word the address of its manager function, one per
// held type (and per library that made the value): looked up among the managers of the values
// this bridge makes, it names the kind of most values without a call. Chosen here where the
// compiler can tell (libstdc++, and a build that does not ask for the portable lookup with
// QUORVEL_PORTABLE_KIND_LOOKUP); what only run time can tell is checked as the library loads.
#if defined(__GLIBCXX__) && !defined(QUORVEL_PORTABLE_KIND_LOOKUP)
#define QUORVEL_KIND_BY_MANAGER 1
#else
#define QUORVEL_KIND_BY_MANAGER 0
#endif

namespace QuorvelNS::Cpp::Core::Protocol {

using Command::HeldKind;

#if QUORVEL_KIND_BY_MANAGER
static_assert(sizeof(std::any) == 2 * sizeof(void*), "libstdc++'s std::any: the manager and one word of storage");

inline const void* FirstWord(const std::any& value) {
    const void* word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

inline HeldKind KindByManager(const std::any& value);

// The bridge's own managers by kind, read by KindByManager alone. Filled while the library
// loads, before any thread can encode, if the first word does name the held type there;
// otherwise left empty, so that it finds nothing.
class BridgeManagers {
    static const Command::KindTable table;
    friend HeldKind KindByManager(const std::any& value);
};

// The kind of a value made by this bridge's code; None for others (made in a library with
// its own copy of the manager) and for every value when the table was left empty.
inline HeldKind KindByManager(const std::any& value) {
    const void* manager = FirstWord(value);
    return manager != nullptr ? BridgeManagers::table.Find(manager) : HeldKind::None;
}
#endif

// The kind a value holds: by its manager where that names it, otherwise by its type.
inline HeldKind KindOf(const std::any& value) {
#if QUORVEL_KIND_BY_MANAGER
    if (const HeldKind kind = KindByManager(value); kind != HeldKind::None) {
        return kind;
    }
#endif
    return Command::KindOfType(value.type());
}

}  // namespace QuorvelNS::Cpp::Core::Protocol
