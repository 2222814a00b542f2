#pragma once

#include "core/definitions/WireFormat.h"

namespace QuorvelNS::Cpp::Core::Definitions {

// Identifier of a language runtime. Only the C++ runtime is named here; the other
// identifiers belong to the native core and travel as plain byte values.
enum class Runtime : unsigned char {
    Cpp = QUORVEL_WIRE_RUNTIME_CPP,
};

}  // namespace QuorvelNS::Cpp::Core::Definitions
