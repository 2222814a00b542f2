#pragma once

namespace QuorvelNS::Cpp::Core::Definitions {

// Identifier of a language runtime. Only the C++ runtime is named here; the other
// identifiers belong to the native core and travel as plain byte values.
enum class Runtime : unsigned char {
    Cpp = 8,
};

}  // namespace QuorvelNS::Cpp::Core::Definitions
