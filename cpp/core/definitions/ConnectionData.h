#pragma once

#include <cstdint>
#include <string>

// Header bytes 3 to 8: an IPv4 address in dotted decimal text and a port.
struct ConnectionData {
    std::string IpAddress;
    uint16_t Port;
};
