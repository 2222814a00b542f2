#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "Loopback.h"

namespace QuorvelNS::Native {

// A host's address, from header bytes 3 to 8.
struct Destination {
    std::array<uint8_t, 4> address{};
    uint16_t port = 0;

    std::string Text() const;  // "127.0.0.1:7001"
    bool IsLoopback() const { return IsLoopbackIpv4(address); }
    auto operator<=>(const Destination&) const = default;
};

Destination DestinationOfHeader(const unsigned char* header);
// "a.b.c.d:port" in decimal, or nothing.
std::optional<Destination> DestinationOfText(const std::string& text);

// Where the calls to one header destination go instead: any target gRPC resolves
// ("ipv4:127.0.0.2:7001,127.0.0.3:7001", "dns:///bridges.example:7001"), balanced by gRPC.
struct Route {
    enum class Balancing { PickFirst, RoundRobin };

    std::string target;
    Balancing balancing = Balancing::PickFirst;
    // With TLS, the name every host's certificate is checked against instead of the target's.
    std::string tlsName;

    const char* BalancingName() const { return balancing == Balancing::RoundRobin ? "round_robin" : "pick_first"; }
};

// Whether a gRPC target lists loopback addresses only: "ipv4:" addresses in 127.0.0.0/8 or
// "ipv6:[::1]". Any name is taken as reaching anywhere.
bool NamesLoopbackOnly(const std::string& target);

// The remote route's client settings, from the JSON file named by QUORVEL_CORE_CONFIG.
struct ClientConfig {
    struct Tls {
        std::string caPem;
        std::string certificatePem;  // with keyPem, a client certificate for mutual TLS; both or neither
        std::string keyPem;
    };

    std::string token;  // sent as "authorization: Bearer <token>"; empty: none
    std::optional<Tls> tls;
    int deadlineMs = 30000;
    // HTTP/2 keepalive: a ping every keepaliveTimeMs on each connection, which is closed when
    // the ping is not answered within keepaliveTimeoutMs. A silent host is found within
    // the sum of the two.
    int keepaliveTimeMs = 500;
    int keepaliveTimeoutMs = 1000;
    std::map<Destination, Route> routes;
};

// Why a configuration file cannot be used: its text names the file and the problem, never a token.
class ConfigError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the file and the files it names. Relative paths in it are taken from the file's folder.
// Keys: token_file, tls_ca, tls_cert, tls_key (paths), deadline_ms, keepalive_time_ms,
// keepalive_timeout_ms (positive integers), routes
// ({"a.b.c.d:port": {"target": ..., "lb": "pick_first" | "round_robin", "tls_name": ...}}).
// Without tls_ca a route's target must name loopback addresses only; with it, a list of
// addresses needs tls_name. Throws ConfigError.
ClientConfig LoadClientConfig(const std::string& path);

// The settings of this process: QUORVEL_CORE_CONFIG's file, or the defaults when it is unset.
ClientConfig ClientConfigOfEnvironment();

// Without TLS a call may go only to a loopback address: a token or a message in plaintext
// must not cross a network. A routed destination is only a name for its route, whose target
// was checked when the configuration was read. The reason a call may not go, or nothing.
std::optional<std::string> RefusalOfDestination(const ClientConfig& config, const Destination& destination);

}  // namespace QuorvelNS::Native
