#include "core/protocol/HeldKind.h"

#include <string>

namespace QuorvelNS::Cpp::Core::Protocol {

Command::KindTable bridgeManagers;  // zero-initialised, so empty until filled below

namespace {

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
    for (const Command::KnownKind& known : Command::KnownKinds()) {
        bridgeManagers.Add(FirstWord(known.sample), known.kind);
    }
    return true;
}();

}  // namespace

}  // namespace QuorvelNS::Cpp::Core::Protocol
