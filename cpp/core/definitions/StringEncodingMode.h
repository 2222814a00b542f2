#pragma once

namespace QuorvelNS::Cpp::Core::Definitions {

// How the bytes of a string element are to be read.
enum class StringEncodingMode : unsigned char {
    ASCII = 0,
    UTF8 = 1,
    UTF16 = 2,
    UTF32 = 3,
};

}  // namespace QuorvelNS::Cpp::Core::Definitions
