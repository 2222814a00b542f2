#include "BridgeService.h"

#include <climits>
#include <span>

#include "HostLog.h"

namespace QuorvelNS::Host {

namespace {

constexpr std::string_view sendMethod = "/quorvel.v1.Bridge/Send";

grpc::Status refuse(const grpc::ServerContext& context, grpc::StatusCode code, const std::string& reason) {
    LogLine("refused " + std::string(sendMethod) + " from " + context.peer() + ": " + reason);
    return grpc::Status(code, reason);
}

// Counts a call in flight for as long as it lives.
class InFlight {
public:
    explicit InFlight(std::atomic<int>& calls) : calls(calls), count(calls.fetch_add(1) + 1) {}
    ~InFlight() { calls.fetch_sub(1); }
    int Count() const { return count; }

private:
    std::atomic<int>& calls;
    const int count;
};

}  // namespace

BridgeService::BridgeService(Native::InMemoryRoute& route, const CallerCheck& callers, const AllowList& allowList,
                             int maxConcurrentCalls)
    : route(route), callers(callers), allowList(allowList), maxConcurrentCalls(maxConcurrentCalls) {}

grpc::Status BridgeService::Send(grpc::ServerContext* context, const quorvel::v1::SendRequest* request,
                                 quorvel::v1::SendResponse* response) {
    const grpc::Status caller = callers.Check(*context, sendMethod);
    if (!caller.ok()) {
        return caller;
    }
    const InFlight call(callsInFlight);
    if (call.Count() > maxConcurrentCalls) {
        return refuse(*context, grpc::StatusCode::RESOURCE_EXHAUSTED,
                      "more than " + std::to_string(maxConcurrentCalls) + " concurrent calls");
    }
    return carryOut(*context, request->message(), *response);
}

grpc::Status BridgeService::carryOut(grpc::ServerContext& context, const std::string& message,
                                     quorvel::v1::SendResponse& response) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    const std::string refusal = allowList.Refusal(std::span(bytes, message.size()));
    if (!refusal.empty()) {
        return refuse(context, grpc::StatusCode::PERMISSION_DENIED, refusal);
    }
    // Nothing is run for a caller that has already given up.
    if (context.IsCancelled()) {
        return grpc::Status(grpc::StatusCode::CANCELLED, "the call was cancelled before it was carried out");
    }
    const Native::RouteAnswer answer = route.Send(bytes, static_cast<int>(std::min<size_t>(message.size(), INT_MAX)));
    if (answer.code <= 0) {
        context.AddTrailingMetadata("quorvel-code", std::to_string(answer.code));
        return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, answer.error);
    }
    response.set_message(answer.response.data(), answer.response.size());
    return grpc::Status::OK;
}

}  // namespace QuorvelNS::Host
