#pragma once

namespace QuorvelNS::Cpp::Core::Definitions {

// The kind of a command: header byte 10 and the last byte of a nested command's header.
// Codes not listed here travel unchanged; no bridge handles them.
enum class CommandType : unsigned char {
    Value = 0,
    LoadLibrary = 1,
    InvokeStaticMethod = 2,
    GetType = 6,
    Exception = 10,
};

}  // namespace QuorvelNS::Cpp::Core::Definitions
