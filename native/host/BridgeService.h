#pragma once

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "AllowList.h"
#include "CallWorkers.h"
#include "CallerCheck.h"
#include "DeadlineCheck.h"
#include "InMemoryRoute.h"
#include "Metrics.h"
#include "RequestMemory.h"
#include "quorvel/v1/bridge.grpc.pb.h"

namespace QuorvelNS::Host {

// (path the caller named, path handed to a bridge) of each path a message names.
using HandedPaths = std::vector<std::pair<std::string, std::string>>;

// Calls to carry out on gRPC's callback threads at once: one fewer than gRPC 1.51 has of them
// (half the cores, 2 to 16), at least one.
int InlineCallsForThisMachine();

struct BridgeLimits {
    int maxMessageBytes;
    int maxConcurrentCalls;
    std::chrono::milliseconds deadlineSkew;  // how far the caller's clock may be behind ours
    RequestMemoryLimits memory;
    // Calls carried out on gRPC's own callback threads at once (the others by workers of the
    // host's own): fewer than gRPC has, so that a long bridge call never holds them all.
    int maxInlineCalls;
};

// quorvel.v1.Bridge/Send: checks the caller and the message, then carries the message out
// through the in-memory route, whatever connection type its header names (a host never
// forwards, so requests cannot loop). Every call is counted in the metrics.
//
// On gRPC's callback API: the checks that need no more than the call's headers and size (the
// token, the deadline, the size and concurrency limits) run on gRPC's thread that received the
// call, so a caller without the token costs no thread of the host; a call that passes them is
// carried out on that thread too while fewer than `maxInlineCalls` are, else by one of
// `maxConcurrentCalls` threads of the host's own (CallWorkers).
class BridgeService final : public quorvel::v1::Bridge::CallbackService {
public:
    // With logGoPlugins, each Go call logs the plug-in it ran against and the one it opened.
    BridgeService(Native::InMemoryRoute& route, const CallerCheck& callers, const AllowList& allowList,
                  BridgeLimits limits, Metrics& metrics, bool logGoPlugins = false);

    grpc::ServerUnaryReactor* Send(grpc::CallbackServerContext* context, const quorvel::v1::SendRequest* request,
                                   quorvel::v1::SendResponse* response) override;

    int CallsInFlight() const { return callsInFlight.load(std::memory_order_relaxed); }

    // Once the server has stopped: waits until the workers have left gRPC's code too, so that
    // the server may be destroyed.
    void StopWorkers() { workers.Stop(); }

private:
    struct Handled;
    struct Call;

    std::optional<Handled> admit(grpc::CallbackServerContext& context, const std::string& message);
    Handled handle(grpc::CallbackServerContext& context, const std::string& message,
                   quorvel::v1::SendResponse& response);
    Handled carryOut(grpc::CallbackServerContext& context, const std::string& message,
                     quorvel::v1::SendResponse& response);
    void finish(const Call& call, const Handled& handled);
    Handled refuse(const grpc::CallbackServerContext& context, Refusal reason, grpc::StatusCode code,
                   const std::string& text);
    Native::RouteAnswer sendToGo(grpc::CallbackServerContext& context, std::span<const unsigned char> carried,
                                 const std::optional<std::string>& named, const CheckedLoad& plugin,
                                 const HandedPaths& handedPaths);

    Native::InMemoryRoute& route;
    const CallerCheck& callers;
    const AllowList& allowList;
    const BridgeLimits limits;
    const DeadlineCheck deadlines;
    Metrics& metrics;
    const bool logGoPlugins;
    std::atomic<int> callsInFlight{0};
    std::atomic<int> callsInline{0};
    RequestMemoryBudget memory;
    // Last, so that it waits for the calls it carries out before the members they use go.
    CallWorkers workers;
};

}  // namespace QuorvelNS::Host
