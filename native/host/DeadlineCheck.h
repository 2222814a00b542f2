#pragma once

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <string>

namespace QuorvelNS::Host {

// Whether a call's caller has already given up, so that the host does not start work nobody
// waits for: the caller's absolute deadline (metadata quorvel-deadline-ms), taken
// `skewTolerance` later since the two clocks may differ, or gRPC's own deadline, counted
// from when the call's headers arrived.
class DeadlineCheck {
public:
    explicit DeadlineCheck(std::chrono::milliseconds skewTolerance) : skewTolerance(skewTolerance) {}

    // Why the call must not start now, or "" when it may.
    std::string Refusal(const grpc::ServerContextBase& context) const;

private:
    const std::chrono::milliseconds skewTolerance;
};

}  // namespace QuorvelNS::Host
