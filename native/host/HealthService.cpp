#include "HealthService.h"

#include <chrono>

#include "HostLog.h"
#include "core/definitions/WireFormat.h"

namespace QuorvelNS::Host {

namespace {

using grpc::health::v1::HealthCheckResponse;

// How often the bridges' heartbeats are looked at again for the open watches.
constexpr auto watchPollInterval = std::chrono::seconds(1);

bool isKnown(const std::string& service) {
    return service.empty() || service == "quorvel.v1.Bridge";
}

}  // namespace

// One Watch stream. It writes the status it is told of, one write at a time, and ends once
// the host stops and it has said so. It deletes itself when gRPC is done with it.
class HealthService::WatchReactor final : public grpc::ServerWriteReactor<HealthCheckResponse> {
public:
    // A refused watch ends at once with `refusal`.
    WatchReactor(HealthService& service, bool known, const grpc::Status& refusal)
        : service(service), known(known), registered(refusal.ok()) {
        if (!registered) {
            Finish(refusal);
        }
    }

    // Called with the service's lock held.
    void Tell(ServingStatus bridges, bool stopping) {
        std::lock_guard lock(mutex);
        wanted = !known ? HealthCheckResponse::SERVICE_UNKNOWN : stopping ? HealthCheckResponse::NOT_SERVING : bridges;
        this->stopping = stopping;
        advance();
    }

    void OnWriteDone(bool ok) override {
        std::lock_guard lock(mutex);
        writing = false;
        if (!ok) {
            finish(grpc::Status::CANCELLED);
            return;
        }
        advance();
    }

    void OnCancel() override {
        std::lock_guard lock(mutex);
        finish(grpc::Status::CANCELLED);
    }

    void OnDone() override {
        if (registered) {
            service.forget(this);
        }
        delete this;
    }

private:
    // Writes the wanted status if it is new; once the host stops and the watcher has been
    // told, the watch ends so that shutdown need not wait for it.
    void advance() {
        if (writing || finished) {
            return;
        }
        if (!written || wanted != response.status()) {
            response.set_status(wanted);
            written = true;
            writing = true;
            StartWrite(&response);
            return;
        }
        if (stopping && response.status() != HealthCheckResponse::SERVING) {
            finish(grpc::Status::OK);
        }
    }

    void finish(const grpc::Status& status) {
        if (!finished) {
            finished = true;
            Finish(status);
        }
    }

    HealthService& service;
    const bool known;
    const bool registered;
    std::mutex mutex;
    HealthCheckResponse response;
    ServingStatus wanted = HealthCheckResponse::UNKNOWN;
    bool written = false;
    bool writing = false;
    bool stopping = false;
    bool finished = false;
};

HealthService::HealthService(Native::InMemoryRoute& route, int maxWatches, Metrics& metrics)
    : route(route), maxWatches(maxWatches), metrics(metrics), current(bridgesStatus()) {
    watcher = std::thread([this] { watchBridges(); });
}

HealthService::~HealthService() {
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    changed.notify_all();
    watcher.join();
}

HealthService::ServingStatus HealthService::bridgesStatus() {
    const bool bridgesAnswer = BridgeAnswers(QUORVEL_WIRE_RUNTIME_CPP) && BridgeAnswers(QUORVEL_WIRE_RUNTIME_GO);
    return bridgesAnswer ? HealthCheckResponse::SERVING : HealthCheckResponse::NOT_SERVING;
}

HealthService::ServingStatus HealthService::statusOf(const std::string& service) {
    if (!isKnown(service)) {
        return HealthCheckResponse::SERVICE_UNKNOWN;
    }
    {
        std::lock_guard lock(mutex);
        if (stopping) {
            return HealthCheckResponse::NOT_SERVING;
        }
    }
    return bridgesStatus();
}

grpc::ServerUnaryReactor* HealthService::Check(grpc::CallbackServerContext* context,
                                               const grpc::health::v1::HealthCheckRequest* request,
                                               grpc::health::v1::HealthCheckResponse* response) {
    grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
    const ServingStatus status = statusOf(request->service());
    if (status == HealthCheckResponse::SERVICE_UNKNOWN) {
        reactor->Finish(grpc::Status(grpc::StatusCode::NOT_FOUND, "unknown service " + request->service()));
        return reactor;
    }
    response->set_status(status);
    reactor->Finish(grpc::Status::OK);
    return reactor;
}

grpc::ServerWriteReactor<grpc::health::v1::HealthCheckResponse>* HealthService::Watch(
    grpc::CallbackServerContext* context, const grpc::health::v1::HealthCheckRequest* request) {
    std::lock_guard lock(mutex);
    if (watches.size() >= static_cast<size_t>(maxWatches)) {
        const std::string text = "more than " + std::to_string(maxWatches) + " open health watches";
        metrics.CountRefusal(Refusal::HealthWatch);
        LogLine("refused /grpc.health.v1.Health/Watch from " + context->peer() + ": " + text);
        return new WatchReactor(*this, false, grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, text));
    }
    auto* watch = new WatchReactor(*this, isKnown(request->service()), grpc::Status::OK);
    watches.insert(watch);
    watch->Tell(current, stopping);
    return watch;
}

void HealthService::forget(WatchReactor* watch) {
    std::lock_guard lock(mutex);
    watches.erase(watch);
}

// The one thread behind every watch: the heartbeats are asked outside the lock, so that a
// slow bridge holds up neither new watches nor the ones ending.
void HealthService::watchBridges() {
    std::unique_lock lock(mutex);
    while (!finished) {
        changed.wait_for(lock, watchPollInterval);
        if (finished) {
            break;
        }
        lock.unlock();
        const ServingStatus bridges = bridgesStatus();
        lock.lock();
        current = bridges;
        for (WatchReactor* watch : watches) {
            watch->Tell(current, stopping);
        }
    }
}

void HealthService::StopServing() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    changed.notify_all();
}

}  // namespace QuorvelNS::Host
