#pragma once

#include <any>
#include <cstring>

#include "core/command/HeldType.h"

namespace QuorvelNS::Cpp::Core::Protocol {

using Command::HeldKind;

// The bridge's own std::any managers, by kind (see KindOf); empty where the standard library
// keeps them elsewhere.
extern Command::KindTable bridgeManagers;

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
    return Command::KindOfType(value.type());
}

}  // namespace QuorvelNS::Cpp::Core::Protocol
