#pragma once

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "AllowList.h"
#include "CallerCheck.h"
#include "DeadlineCheck.h"
#include "InMemoryRoute.h"
#include "Metrics.h"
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
class BridgeService final : public quorvel::v1::Bridge::Service {
public:
    // With logGoPlugins, each Go call logs the plug-in it ran against and the one it opened.
    BridgeService(Native::InMemoryRoute& route, const CallerCheck& callers, const AllowList& allowList,
                  BridgeLimits limits, Metrics& metrics, bool logGoPlugins = false);

    grpc::Status Send(grpc::ServerContext* context, const quorvel::v1::SendRequest* request,
                      quorvel::v1::SendResponse* response) override;

    int CallsInFlight() const { return callsInFlight.load(std::memory_order_relaxed); }

private:
    struct Handled;

    Handled handle(grpc::ServerContext& context, const std::string& message, quorvel::v1::SendResponse& response);
    Handled carryOut(grpc::ServerContext& context, const std::string& message, quorvel::v1::SendResponse& response);
    Handled refuse(const grpc::ServerContext& context, Refusal reason, grpc::StatusCode code, const std::string& text);
    Native::RouteAnswer sendToGo(grpc::ServerContext& context, std::span<const unsigned char> carried,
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
    RequestMemoryBudget memory;
};

}  // namespace QuorvelNS::Host
