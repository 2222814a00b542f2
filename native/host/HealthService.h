#pragma once

#include <condition_variable>
#include <mutex>

#include "InMemoryRoute.h"
#include "grpc/health/v1/health.grpc.pb.h"

namespace QuorvelNS::Host {

// grpc.health.v1.Health for the overall status ("") and quorvel.v1.Bridge: SERVING while
// both bridges answer their heartbeat and the host is not stopping. Needs no token, since
// load balancers probe it.
class HealthService final : public grpc::health::v1::Health::Service {
public:
    using ServingStatus = grpc::health::v1::HealthCheckResponse::ServingStatus;

    explicit HealthService(Native::InMemoryRoute& route);

    grpc::Status Check(grpc::ServerContext* context, const grpc::health::v1::HealthCheckRequest* request,
                       grpc::health::v1::HealthCheckResponse* response) override;
    grpc::Status Watch(grpc::ServerContext* context, const grpc::health::v1::HealthCheckRequest* request,
                       grpc::ServerWriter<grpc::health::v1::HealthCheckResponse>* writer) override;

    // From now on NOT_SERVING; open watches receive it and end.
    void StopServing();

    // Whether the bridge of this runtime (header byte 0) answers its heartbeat now.
    bool BridgeAnswers(unsigned char runtime) { return route.HeartBeat(runtime); }

private:
    ServingStatus statusOf(const std::string& service);
    bool isStopping();

    Native::InMemoryRoute& route;
    std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
};

}  // namespace QuorvelNS::Host
