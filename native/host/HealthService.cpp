/*
 * Reports health from two sources: a stopping flag guarded by the mutex, and the heartbeats of
 * both bridges, asked afresh each time. Check answers once, while Watch repeats the same
 * evaluation and writes only changes. StopServing sets the flag and wakes the watches, so they
 * report NOT_SERVING and finish.
 */
#include "HealthService.h"

#include <chrono>

#include "core/definitions/WireFormat.h"

namespace QuorvelNS::Host {

namespace {

using grpc::health::v1::HealthCheckResponse;

// How often an open watch looks at the bridges' heartbeats again.
constexpr auto watchPollInterval = std::chrono::seconds(1);

}  // namespace

HealthService::HealthService(Native::InMemoryRoute& route) : route(route) {}

bool HealthService::isStopping() {
    std::lock_guard lock(mutex);
    return stopping;
}

HealthService::ServingStatus HealthService::statusOf(const std::string& service) {
    // Tested before the stopping flag, so an unknown name stays unknown during shutdown too.
    if (!service.empty() && service != "quorvel.v1.Bridge") {
        return HealthCheckResponse::SERVICE_UNKNOWN;
    }
    if (isStopping()) {
        return HealthCheckResponse::NOT_SERVING;
    }
    // The && skips the second heartbeat when the first one fails, as the result is then settled.
    const bool bridgesAnswer = BridgeAnswers(QUORVEL_WIRE_RUNTIME_CPP) && BridgeAnswers(QUORVEL_WIRE_RUNTIME_GO);
    return bridgesAnswer ? HealthCheckResponse::SERVING : HealthCheckResponse::NOT_SERVING;
}

grpc::Status HealthService::Check(grpc::ServerContext*, const grpc::health::v1::HealthCheckRequest* request,
                                  grpc::health::v1::HealthCheckResponse* response) {
    const ServingStatus status = statusOf(request->service());
    // Only Check turns an unknown service into an error; Watch sends SERVICE_UNKNOWN as an
    // ordinary status and stays open.
    if (status == HealthCheckResponse::SERVICE_UNKNOWN) {
        return grpc::Status(grpc::StatusCode::NOT_FOUND, "unknown service " + request->service());
    }
    response->set_status(status);
    return grpc::Status::OK;
}

grpc::Status HealthService::Watch(grpc::ServerContext* context, const grpc::health::v1::HealthCheckRequest* request,
                                  grpc::ServerWriter<grpc::health::v1::HealthCheckResponse>* writer) {
    bool first = true;
    ServingStatus last = HealthCheckResponse::UNKNOWN;
    while (!context->IsCancelled()) {
        const ServingStatus status = statusOf(request->service());
        if (first || status != last) {
            HealthCheckResponse response;
            response.set_status(status);
            if (!writer->Write(response)) {
                return grpc::Status::CANCELLED;
            }
            first = false;
            last = status;
        }
        // Locked only after statusOf has returned, because statusOf takes the same non-recursive
        // mutex and would deadlock.
        std::unique_lock lock(mutex);
        if (stopping) {
            // Once the watcher has been told, the watch ends so that shutdown need not wait.
            if (last != HealthCheckResponse::SERVING) {
                return grpc::Status::OK;
            }
            // The flag was set after the status was read. Going round without waiting lets
            // statusOf yield NOT_SERVING, which is written before the watch ends.
            continue;
        }
        stopped.wait_for(lock, watchPollInterval);
    }
    return grpc::Status::CANCELLED;
}

void HealthService::StopServing() {
    {
        // Setting the flag under the mutex keeps a watch from missing the notification between its
        // test of the flag and its wait.
        std::lock_guard lock(mutex);
        stopping = true;
    }
    stopped.notify_all();
}

}  // namespace QuorvelNS::Host
