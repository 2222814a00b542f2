#include "Loopback.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

namespace QuorvelNS::Native {

bool IsLoopbackHost(std::string_view host) {
    in_addr ipv4{};
    if (inet_pton(AF_INET, std::string(host).c_str(), &ipv4) == 1) {
        std::array<uint8_t, 4> address{};
        std::memcpy(address.data(), &ipv4.s_addr, address.size());
        return IsLoopbackIpv4(address);
    }
    return host == "localhost" || host == "::1";
}

std::string_view HostOfAddress(std::string_view address) {
    if (!address.empty() && address.front() == '[') {
        const auto end = address.find(']');
        return end == std::string_view::npos ? address : address.substr(1, end - 1);
    }
    return address.substr(0, address.rfind(':'));
}

}  // namespace QuorvelNS::Native
