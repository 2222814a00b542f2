#include "core/protocol/HeldKind.h"

#include <string>

#if QUORVEL_KIND_BY_MANAGER
namespace QuorvelNS::Cpp::Core::Protocol {

namespace {

// Whether a std::any's first word names its held type as KindByManager expects: empty when
// the any is empty, the same for two values of one type (small or allocated), different for
// two types.
bool FirstWordNamesTheType() {
    const std::any empty, one = 1, two = 2, half = 0.5, a = std::string(64, 'a'), b = std::string(64, 'b');
    return FirstWord(empty) == nullptr && FirstWord(one) != nullptr && FirstWord(one) == FirstWord(two) &&
           FirstWord(one) != FirstWord(half) && FirstWord(a) == FirstWord(b) && FirstWord(a) != FirstWord(one);
}

Command::KindTable ManagersOfKnownKinds() {
    Command::KindTable table{};
    if (FirstWordNamesTheType()) {
        for (const Command::KnownKind& known : Command::KnownKinds()) {
            table.Add(FirstWord(known.sample), known.kind);
        }
    }
    return table;
}

}  // namespace

const Command::KindTable BridgeManagers::table = ManagersOfKnownKinds();

}  // namespace QuorvelNS::Cpp::Core::Protocol
#endif
