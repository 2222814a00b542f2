#pragma once

#include <grpcpp/grpcpp.h>

#include <string>

#include "Metrics.h"

namespace QuorvelNS::Host {

// The bearer token that calls of Send, reflection and channelz must carry, if the host has one.
class CallerCheck {
public:
    // No token: every caller passes (the host then listens on loopback only, or was told
    // --insecure-no-auth). Refusals are counted in `metrics`.
    explicit CallerCheck(Metrics& metrics) : metrics(&metrics) {}
    CallerCheck(Metrics& metrics, std::string token);

    // Reads the token from the file's first line; throws std::runtime_error when the file
    // cannot be read or holds no token.
    static CallerCheck FromTokenFile(Metrics& metrics, const std::string& path);

    bool HasToken() const { return !expected.empty(); }

    // OK, or UNAUTHENTICATED after a log line naming the peer, the method and the reason.
    grpc::Status Check(const grpc::ServerContextBase& context, std::string_view method) const;

private:
    Metrics* metrics;
    std::string expected;  // "Bearer <token>", the whole metadata value
};

}  // namespace QuorvelNS::Host
