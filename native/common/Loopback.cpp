#include "Loopback.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

namespace QuorvelNS::Native {

bool IsLoopbackAddress(std::string_view address) {
    in_addr ipv4{};
    if (inet_pton(AF_INET, std::string(address).c_str(), &ipv4) == 1) {
        std::array<uint8_t, 4> bytes{};
        std::memcpy(bytes.data(), &ipv4.s_addr, bytes.size());
        return IsLoopbackIpv4(bytes);
    }
    return address == "::1";
}

bool IsLoopbackHost(std::string_view host) {
    return host == "localhost" || IsLoopbackAddress(host);
}

std::string_view HostOfAddress(std::string_view address) {
    if (!address.empty() && address.front() == '[') {
        const auto end = address.find(']');
        return end == std::string_view::npos ? address : address.substr(1, end - 1);
    }
    return address.substr(0, address.rfind(':'));
}

}  // namespace QuorvelNS::Native
