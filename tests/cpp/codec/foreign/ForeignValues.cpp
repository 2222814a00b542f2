/*
 * Makes std::any values inside this translation unit, one a short.
 */
#include "EveryKind.h"

namespace QuorvelTest {

std::deque<std::any> ForeignEveryKind() {
    return EveryKind();
}

std::any ForeignShort() {
    return static_cast<short>(1);
}

}  // namespace QuorvelTest
