#pragma once

#include "core/definitions/WireFormat.h"

namespace QuorvelNS::Cpp::Core::Definitions {

// How the bytes of a string element are to be read.
enum class StringEncodingMode : unsigned char {
    ASCII = QUORVEL_WIRE_STRING_ASCII,
    UTF8 = QUORVEL_WIRE_STRING_UTF8,
    UTF16 = QUORVEL_WIRE_STRING_UTF16,
    UTF32 = QUORVEL_WIRE_STRING_UTF32,
};

}  // namespace QuorvelNS::Cpp::Core::Definitions
