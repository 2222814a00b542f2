#pragma once

namespace QuorvelNS::Cpp::Core::Definitions {

// The tag byte that starts every encoded value.
enum class Type : unsigned char {
    Command = 0,
    String = 1,
    Int32 = 2,
    Bool = 3,
    Float = 4,
    Byte = 5,
    Char = 6,
    Int64 = 7,
    Double = 8,
    UInt64 = 9,
    UInt32 = 10,
};

}  // namespace QuorvelNS::Cpp::Core::Definitions
