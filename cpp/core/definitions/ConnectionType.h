#pragma once

namespace QuorvelNS::Cpp::Core::Definitions {

// Header byte 2. The bridges never interpret it; they copy it from request to response.
enum class ConnectionType : unsigned char {
    InMemory = 0,
    Tcp = 1,
};

}  // namespace QuorvelNS::Cpp::Core::Definitions
