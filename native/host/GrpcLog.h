#pragma once

#include "Metrics.h"

namespace QuorvelNS::Host {

// Takes over gRPC's own log for as long as it lives: each of gRPC's lines of the severity
// GRPC_VERBOSITY asks for (errors by default) becomes a host log line, and every connection
// whose TLS handshake failed is logged and counted as a TLS refusal in `metrics` (gRPC tells the
// application of a failed handshake in no other way). Once it is gone, gRPC's lines are still
// logged, no longer counted.
class GrpcLogRoute {
public:
    explicit GrpcLogRoute(Metrics& metrics);
    ~GrpcLogRoute();
    GrpcLogRoute(const GrpcLogRoute&) = delete;
    GrpcLogRoute& operator=(const GrpcLogRoute&) = delete;
};

}  // namespace QuorvelNS::Host
