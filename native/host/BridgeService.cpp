#include "BridgeService.h"

#include <climits>
#include <span>

#include "HostLog.h"

namespace QuorvelNS::Host {

namespace {

constexpr std::string_view sendMethod = "/quorvel.v1.Bridge/Send";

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

bool deadlinePassed(const grpc::ServerContext& context) {
    return context.deadline() <= std::chrono::system_clock::now();
}

}  // namespace

struct BridgeService::Handled {
    grpc::Status status;
    bool refused = false;
};

BridgeService::BridgeService(Native::InMemoryRoute& route, const CallerCheck& callers, const AllowList& allowList,
                             BridgeLimits limits, Metrics& metrics)
    : route(route), callers(callers), allowList(allowList), limits(limits), deadlines(limits.deadlineSkew),
      metrics(metrics), memory(limits.memory) {}

grpc::Status BridgeService::Send(grpc::ServerContext* context, const quorvel::v1::SendRequest* request,
                                 quorvel::v1::SendResponse* response) {
    const auto started = std::chrono::steady_clock::now();
    const std::string& message = request->message();
    const CallLabels labels = CallLabels::Of(message);
    const Handled handled = handle(*context, message, *response);
    // A caller whose deadline passed gets DEADLINE_EXCEEDED from gRPC, whatever the answer.
    // A caller that cancelled gets CANCELLED, whatever the answer.
    const Outcome outcome = handled.refused            ? Outcome::Refused
                            : deadlinePassed(*context) ? Outcome::Deadline
                            : context->IsCancelled()   ? Outcome::Cancelled
                            : handled.status.ok()      ? Outcome::Answered
                                                       : Outcome::Failed;
    if (outcome != Outcome::Refused) {
        metrics.ObserveDuration(labels, std::chrono::steady_clock::now() - started);
    }
    metrics.CountCall(labels, outcome, message.size(), outcome == Outcome::Answered ? response->message().size() : 0);
    return handled.status;
}

BridgeService::Handled BridgeService::handle(grpc::ServerContext& context, const std::string& message,
                                             quorvel::v1::SendResponse& response) {
    if (grpc::Status caller = callers.Check(context, sendMethod); !caller.ok()) {
        return {std::move(caller), true};
    }
    if (const std::string late = deadlines.Refusal(context); !late.empty()) {
        return refuse(context, Refusal::Deadline, grpc::StatusCode::DEADLINE_EXCEEDED, late);
    }
    if (message.size() > static_cast<size_t>(limits.maxMessageBytes)) {
        return refuse(context, Refusal::Size, grpc::StatusCode::RESOURCE_EXHAUSTED,
                      "message of " + std::to_string(message.size()) + " bytes is over --max-message-bytes " +
                          std::to_string(limits.maxMessageBytes));
    }
    const InFlight call(callsInFlight);
    if (call.Count() > limits.maxConcurrentCalls) {
        return refuse(context, Refusal::Concurrency, grpc::StatusCode::RESOURCE_EXHAUSTED,
                      "more than " + std::to_string(limits.maxConcurrentCalls) + " concurrent calls");
    }
    const RequestMemoryBudget::Reservation reservation(
        memory, std::span(reinterpret_cast<const unsigned char*>(message.data()), message.size()));
    if (!reservation.Refusal().empty()) {
        return refuse(context, Refusal::Memory, grpc::StatusCode::RESOURCE_EXHAUSTED, reservation.Refusal());
    }
    return carryOut(context, message, response);
}

BridgeService::Handled BridgeService::carryOut(grpc::ServerContext& context, const std::string& message,
                                               quorvel::v1::SendResponse& response) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    const CheckedMessage checked = allowList.CheckMessage(std::span(bytes, message.size()));
    if (!checked.refusal.empty()) {
        return refuse(context, Refusal::AllowList, grpc::StatusCode::PERMISSION_DENIED, checked.refusal);
    }
    // Nothing is run for a caller that has already given up.
    if (context.IsCancelled()) {
        return {grpc::Status(grpc::StatusCode::CANCELLED, "the call was cancelled before it was carried out")};
    }
    if (const std::string late = deadlines.Refusal(context); !late.empty()) {
        return refuse(context, Refusal::Deadline, grpc::StatusCode::DEADLINE_EXCEEDED, late);
    }
    // The bridge gets the checked files' private copies, never the caller's names.
    const std::span<const unsigned char> carried = checked.ToCarryOut(std::span(bytes, message.size()));
    const Native::RouteAnswer answer =
        route.Send(carried.data(), static_cast<int>(std::min<size_t>(carried.size(), INT_MAX)));
    if (answer.code <= 0) {
        context.AddTrailingMetadata("quorvel-code", std::to_string(answer.code));
        return {grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, answer.error)};
    }
    if (answer.response.size() > static_cast<size_t>(limits.maxMessageBytes)) {
        const std::string text = "response of " + std::to_string(answer.response.size()) +
                                 " bytes is over --max-message-bytes " + std::to_string(limits.maxMessageBytes);
        LogLine("failed " + std::string(sendMethod) + " from " + context.peer() + ": " + text);
        return {grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, text)};
    }
    response.set_message(answer.response.data(), answer.response.size());
    return {grpc::Status::OK};
}

BridgeService::Handled BridgeService::refuse(const grpc::ServerContext& context, Refusal reason, grpc::StatusCode code,
                                             const std::string& text) {
    metrics.CountRefusal(reason);
    LogLine("refused " + std::string(sendMethod) + " from " + context.peer() + ": " + text);
    return {grpc::Status(code, text), true};
}

}  // namespace QuorvelNS::Host
