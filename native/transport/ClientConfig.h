#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace QuorvelNS::Native {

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
};

// Why a configuration file cannot be used: its text names the file and the problem, never a token.
class ConfigError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the file and the files it names. Relative paths in it are taken from the file's folder.
// Keys: token_file, tls_ca, tls_cert, tls_key (paths), deadline_ms (positive integer).
// Throws ConfigError.
ClientConfig LoadClientConfig(const std::string& path);

// The settings of this process: QUORVEL_CORE_CONFIG's file, or the defaults when it is unset.
ClientConfig ClientConfigOfEnvironment();

// A host's address, from header bytes 3 to 8.
struct Destination {
    std::array<uint8_t, 4> address{};
    uint16_t port = 0;

    std::string Text() const;  // "127.0.0.1:7001"
    bool IsLoopback() const { return address[0] == 127; }
    auto operator<=>(const Destination&) const = default;
};

Destination DestinationOfHeader(const unsigned char* header);

// Without TLS a call may go only to a loopback address: a token or a message in plaintext
// must not cross a network. The reason a call may not go, or nothing.
std::optional<std::string> RefusalOfDestination(const ClientConfig& config, const Destination& destination);

}  // namespace QuorvelNS::Native
