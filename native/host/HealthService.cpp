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
// the host stops and it has said so.
class HealthService::WatchStream final : public QueuedStream {
public:
    explicit WatchStream(HealthService& service) : QueuedStream(service.queue), service(service) {}

    void AskForCall() {
        askForCall([this](grpc::ServerCompletionQueue* arrivals, void* tag) {
            service.service.RequestWatch(&context, &request, &writer, arrivals, arrivals, tag);
        });
    }

    std::string Peer() const { return context.peer(); }

    // The next three with the service's lock held.
    void Refuse(const grpc::Status& refusal) {
        std::lock_guard lock(mutex);
        finish(refusal);
    }

    void Admit() {
        std::lock_guard lock(mutex);
        registered = true;
        known = isKnown(request.service());
    }

    void Tell(ServingStatus bridges, bool stopping) {
        std::lock_guard lock(mutex);
        wanted = !known ? HealthCheckResponse::SERVICE_UNKNOWN : stopping ? HealthCheckResponse::NOT_SERVING : bridges;
        this->stopping = stopping;
        advance();
    }

private:
    void Received() override { service.watchArrived(*this); }

    void OperationDone(bool ok) override {
        writing = false;
        if (!ok) {
            finished = true;  // the call is broken: gRPC tells of its end next
            return;
        }
        advance();
    }

    void Forget() override {
        if (registered) {
            service.forget(this);
        }
    }

    // Writes the wanted status if it is new; once the host stops and the watcher has been
    // told, the watch ends so that shutdown need not wait for it.
    void advance() {
        if (writing || finished) {
            return;
        }
        if (!written || wanted != response.status()) {
            response.set_status(wanted);
            written = true;
            writing = begin([this](void* tag) { writer.Write(response, tag); });
            return;
        }
        if (stopping && response.status() != HealthCheckResponse::SERVING) {
            finish(grpc::Status::OK);
        }
    }

    void finish(const grpc::Status& status) {
        if (!finished) {
            finished = true;
            begin([&](void* tag) { writer.Finish(status, tag); });
        }
    }

    HealthService& service;
    grpc::health::v1::HealthCheckRequest request;
    grpc::ServerAsyncWriter<HealthCheckResponse> writer{&context};
    bool registered = false;
    bool known = false;  // the service asked for
    HealthCheckResponse response;
    ServingStatus wanted = HealthCheckResponse::UNKNOWN;
    bool written = false;
    bool writing = false;
    bool stopping = false;
    bool finished = false;
};

HealthService::HealthService(ReceivingQueue& queue, Native::InMemoryRoute& route, int maxWatches, Metrics& metrics)
    : queue(queue),
      checks(queue, service, &Generated::RequestCheck,
             [this](grpc::ServerContext&, const auto& request, auto& response) { return check(request, response); }),
      route(route),
      maxWatches(maxWatches),
      metrics(metrics),
      current(bridgesStatus()) {
    watcher = std::thread([this] { watchBridges(); });
}

void HealthService::Start() {
    checks.Start();
    askForWatch();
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

// As the watcher last saw the bridges: a Check needs no token, so it must never wait for a
// bridge on a thread that receives calls.
HealthService::ServingStatus HealthService::statusOf(const std::string& service) {
    if (!isKnown(service)) {
        return HealthCheckResponse::SERVICE_UNKNOWN;
    }
    std::lock_guard lock(mutex);
    return stopping ? HealthCheckResponse::NOT_SERVING : current;
}

grpc::Status HealthService::check(const grpc::health::v1::HealthCheckRequest& request,
                                  grpc::health::v1::HealthCheckResponse& response) {
    const ServingStatus status = statusOf(request.service());
    if (status == HealthCheckResponse::SERVICE_UNKNOWN) {
        return grpc::Status(grpc::StatusCode::NOT_FOUND, "unknown service " + request.service());
    }
    response.set_status(status);
    return grpc::Status::OK;
}

void HealthService::askForWatch() {
    (new WatchStream(*this))->AskForCall();
}

void HealthService::watchArrived(WatchStream& watch) {
    askForWatch();
    std::lock_guard lock(mutex);
    if (watches.size() >= static_cast<size_t>(maxWatches)) {
        const std::string text = "more than " + std::to_string(maxWatches) + " open health watches";
        metrics.CountRefusal(Refusal::HealthWatch);
        LogLine("refused /grpc.health.v1.Health/Watch from " + watch.Peer() + ": " + text);
        watch.Refuse(grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, text));
        return;
    }
    watches.insert(&watch);
    watch.Admit();
    watch.Tell(current, stopping);
}

void HealthService::forget(WatchStream* watch) {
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
        for (WatchStream* watch : watches) {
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
