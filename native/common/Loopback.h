#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// What counts as this machine: a server without TLS and a token listens there only, and a
// caller without TLS sends there only.
namespace QuorvelNS::Native {

inline bool IsLoopbackIpv4(const std::array<uint8_t, 4>& address) {
    return address[0] == 127;
}

// An address without its port: IPv4 in 127.0.0.0/8, or "::1".
bool IsLoopbackAddress(std::string_view address);

// A host without its port: a loopback address, or the name "localhost", which always names one.
bool IsLoopbackHost(std::string_view host);

// The host part of ADDRESS:PORT or [IPv6]:PORT (the whole text when it has no port).
std::string_view HostOfAddress(std::string_view address);

}  // namespace QuorvelNS::Native
