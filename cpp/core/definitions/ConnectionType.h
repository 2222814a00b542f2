#pragma once

#include "core/definitions/WireFormat.h"

namespace QuorvelNS::Cpp::Core::Definitions {

// Header byte 2. The bridges never interpret it; they copy it from request to response.
enum class ConnectionType : unsigned char {
    InMemory = QUORVEL_WIRE_CONNECTION_IN_MEMORY,
    Tcp = QUORVEL_WIRE_CONNECTION_TCP,
};

}  // namespace QuorvelNS::Cpp::Core::Definitions
