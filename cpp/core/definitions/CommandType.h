#pragma once

#include "core/definitions/WireFormat.h"

namespace QuorvelNS::Cpp::Core::Definitions {

// The kind of a command: header byte 10 and the last byte of a nested command's header.
// Codes not listed here travel unchanged; no bridge handles them.
enum class CommandType : unsigned char {
    Value = QUORVEL_WIRE_COMMAND_VALUE,
    LoadLibrary = QUORVEL_WIRE_COMMAND_LOAD_LIBRARY,
    InvokeStaticMethod = QUORVEL_WIRE_COMMAND_INVOKE_STATIC_METHOD,
    GetType = QUORVEL_WIRE_COMMAND_GET_TYPE,
    Exception = QUORVEL_WIRE_COMMAND_EXCEPTION,
};

}  // namespace QuorvelNS::Cpp::Core::Definitions
