/*
 * Gives the element tags C++ names, with the numbers taken from WireFormat.h so that C and C++
 * code agree on them.
 */
#pragma once

#include "core/definitions/WireFormat.h"

namespace QuorvelNS::Cpp::Core::Definitions {

// The tag byte that starts every encoded value.
enum class Type : unsigned char {
    Command = QUORVEL_WIRE_TAG_COMMAND,
    // Like Command, has no fixed size: QuorvelWireValueSize returns 0 for both.
    String = QUORVEL_WIRE_TAG_STRING,
    Int32 = QUORVEL_WIRE_TAG_INT32,
    Bool = QUORVEL_WIRE_TAG_BOOL,
    Float = QUORVEL_WIRE_TAG_FLOAT,
    Byte = QUORVEL_WIRE_TAG_BYTE,
    Char = QUORVEL_WIRE_TAG_CHAR,
    Int64 = QUORVEL_WIRE_TAG_INT64,
    Double = QUORVEL_WIRE_TAG_DOUBLE,
    UInt64 = QUORVEL_WIRE_TAG_UINT64,
    UInt32 = QUORVEL_WIRE_TAG_UINT32,
};

}  // namespace QuorvelNS::Cpp::Core::Definitions
