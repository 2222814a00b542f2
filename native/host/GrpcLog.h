#pragma once

#include "Metrics.h"

namespace QuorvelNS::Host {

// Takes over gRPC's own log for as long as it lives: each of gRPC's lines becomes a host log
// line, and a TLS handshake that gRPC reports failed is counted as a TLS refusal in `metrics`
// (gRPC tells the application of a failed handshake in no other way). Once it is gone, gRPC's
// lines are still logged, no longer counted.
class GrpcLogRoute {
public:
    explicit GrpcLogRoute(Metrics& metrics);
    ~GrpcLogRoute();
    GrpcLogRoute(const GrpcLogRoute&) = delete;
    GrpcLogRoute& operator=(const GrpcLogRoute&) = delete;
};

}  // namespace QuorvelNS::Host
