#pragma once

#include <grpcpp/grpcpp.h>

#include <string>
#include <vector>

#include "Metrics.h"

namespace QuorvelNS::Host {

// The bearer tokens that calls of Send, reflection and channelz must carry one of, if the host
// has any. Several tokens let callers move from an old token to a new one without downtime.
class CallerCheck {
public:
    // No token: every caller passes (the host then listens on loopback only, or was told
    // --insecure-no-auth). Refusals are counted in `metrics`.
    CallerCheck(Metrics& metrics, const std::vector<std::string>& tokens);

    // Reads one token from each file's first line; throws std::runtime_error when a file
    // cannot be read or holds no token.
    static CallerCheck FromTokenFiles(Metrics& metrics, const std::vector<std::string>& paths);

    bool HasToken() const { return !expected.empty(); }

    // OK, or UNAUTHENTICATED after a log line naming the peer, the method and the reason.
    grpc::Status Check(const grpc::ServerContextBase& context, std::string_view method) const;

private:
    bool accepts(std::string_view given) const;

    Metrics* metrics;
    std::vector<std::string> expected;  // "Bearer <token>", the whole metadata value
};

}  // namespace QuorvelNS::Host
