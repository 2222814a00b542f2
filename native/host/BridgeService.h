#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AllowList.h"
#include "CallWorkers.h"
#include "CallerCheck.h"
#include "DeadlineCheck.h"
#include "InMemoryRoute.h"
#include "Metrics.h"
#include "ReceivingQueue.h"
#include "RequestMemory.h"
#include "quorvel/v1/bridge.grpc.pb.h"

namespace QuorvelNS::Host {

// (path the caller named, path handed to a bridge) of each path a message names.
using HandedPaths = std::vector<std::pair<std::string, std::string>>;

struct BridgeLimits {
    int maxMessageBytes;
    int maxConcurrentCalls;
    std::chrono::milliseconds deadlineSkew;  // how far the caller's clock may be behind ours
    RequestMemoryLimits memory;
};

// quorvel.v1.Bridge/Send: checks the caller and the message, then carries the message out
// through the in-memory route, whatever connection type its header names (a host never
// forwards, so requests cannot loop). Every call is counted in the metrics.
//
// On the host's receiving queue: the thread that receives a call runs the checks that need no
// more than the call's headers and size (the token, the deadline, the size and concurrency
// limits), so a caller without the token costs no thread of the host, and carries out a call
// that passes them while fewer than all but one of the receiving threads are (a long bridge
// call never holds them all), else hands it to one of `maxConcurrentCalls` workers
// (CallWorkers). Receiving, carrying out and answering a call on one thread, as gRPC's
// synchronous server does, wakes no other thread: that is what makes a call cheap.
class BridgeService final {
public:
    // With logGoPlugins, each Go call logs the plug-in it ran against and the one it opened.
    BridgeService(ReceivingQueue& queue, Native::InMemoryRoute& route, const CallerCheck& callers,
                  const AllowList& allowList, BridgeLimits limits, Metrics& metrics, bool logGoPlugins = false);
    ~BridgeService();
    BridgeService(const BridgeService&) = delete;
    BridgeService& operator=(const BridgeService&) = delete;

    // Registers the service with a server about to be built.
    void AddTo(grpc::ServerBuilder& builder) { builder.RegisterService(&service); }
    // Once the server is built and started: starts receiving calls.
    void Start();
    // Once the server has shut down, before the receiving queue: waits for the calls received
    // to be answered. Also a destroyed service's.
    void Stop();

    // Calls received and not yet answered and counted.
    int CallsInFlight() const { return callsUnsettled.load(std::memory_order_relaxed); }

private:
    struct Handled;
    struct Call;

    void receive();
    void received(Call& call, bool ok);
    void arrived(Call& call);
    void settle(Call& call);
    void settleWaiting(Call& call);
    void destroy(Call& call);
    std::unique_ptr<grpc::CompletionQueue> spareQueue();
    void keepQueue(std::unique_ptr<grpc::CompletionQueue> events);
    static void shutDown(grpc::CompletionQueue& events);
    std::optional<Handled> admit(grpc::ServerContext& context, const std::string& message);
    Handled handle(Call& call);
    Handled carryOut(Call& call);
    void finish(Call& call, const Handled& handled);
    void count(const Call& call);
    Handled refuse(const grpc::ServerContext& context, Refusal reason, grpc::StatusCode code,
                   const std::string& text);
    Native::RouteAnswer sendToGo(grpc::ServerContext& context, std::span<const unsigned char> carried,
                                 const std::optional<std::string>& named, const CheckedLoad& plugin,
                                 const HandedPaths& handedPaths);

    ReceivingQueue& queue;
    Native::InMemoryRoute& route;
    const CallerCheck& callers;
    const AllowList& allowList;
    const BridgeLimits limits;
    const DeadlineCheck deadlines;
    Metrics& metrics;
    const bool logGoPlugins;
    std::atomic<int> callsInFlight{0};
    std::atomic<int> callsInline{0};
    std::atomic<int> callsUnsettled{0};  // received, and gRPC not yet done with them
    std::atomic<bool> stopping{false};
    RequestMemoryBudget memory;
    quorvel::v1::Bridge::AsyncService service;
    std::mutex sparing;
    std::vector<std::unique_ptr<grpc::CompletionQueue>> spareQueues;
    // Last: gone first, once the calls it works on are settled.
    CallWorkers workers;
};

}  // namespace QuorvelNS::Host
