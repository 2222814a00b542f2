#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "InMemoryRoute.h"
#include "Metrics.h"
#include "QueuedCalls.h"
#include "grpc/health/v1/health.grpc.pb.h"

namespace QuorvelNS::Host {

// grpc.health.v1.Health for the overall status ("") and quorvel.v1.Bridge: SERVING while
// both bridges answer their heartbeat and the host is not stopping. Needs no token, since
// load balancers probe it.
//
// One thread looks at the bridges every second; Check answers and Watch streams are told what
// it saw last. Watch streams hold no thread: they wait on the receiving queue. At most
// `maxWatches` are open at once; more are refused with RESOURCE_EXHAUSTED, logged and counted.
class HealthService final {
public:
    using ServingStatus = grpc::health::v1::HealthCheckResponse::ServingStatus;

    HealthService(ReceivingQueue& queue, Native::InMemoryRoute& route, int maxWatches, Metrics& metrics);
    ~HealthService();
    HealthService(const HealthService&) = delete;
    HealthService& operator=(const HealthService&) = delete;

    // Registers the service with a server about to be built.
    void AddTo(grpc::ServerBuilder& builder) { builder.RegisterService(&service); }
    // Once the server is started.
    void Start();

    // From now on NOT_SERVING; open watches receive it and end.
    void StopServing();

    // Whether the bridge of this runtime (header byte 0) answers its heartbeat now.
    bool BridgeAnswers(unsigned char runtime) { return route.HeartBeat(runtime); }

private:
    class WatchStream;
    using Generated = grpc::health::v1::Health::AsyncService;

    grpc::Status check(const grpc::health::v1::HealthCheckRequest& request,
                       grpc::health::v1::HealthCheckResponse& response);
    void askForWatch();
    void watchArrived(WatchStream& watch);
    ServingStatus bridgesStatus();
    ServingStatus statusOf(const std::string& service);
    void watchBridges();
    void forget(WatchStream* watch);

    ReceivingQueue& queue;
    Generated service;
    UnaryMethod<Generated, grpc::health::v1::HealthCheckRequest, grpc::health::v1::HealthCheckResponse> checks;
    Native::InMemoryRoute& route;
    const int maxWatches;
    Metrics& metrics;
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    bool finished = false;
    ServingStatus current;  // of the bridges, as last looked at
    std::set<WatchStream*> watches;
    std::thread watcher;
};

}  // namespace QuorvelNS::Host
