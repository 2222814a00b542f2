#include "BridgeService.h"

#include <algorithm>
#include <climits>
#include <span>
#include <thread>

#include "GoPluginMetadata.h"
#include "HostLog.h"
#include "RouteCodeMetadata.h"
#include "core/definitions/WireFormat.h"

namespace QuorvelNS::Host {

namespace {

constexpr std::string_view sendMethod = "/quorvel.v1.Bridge/Send";

// Queues of finished calls kept for calls to come.
constexpr size_t sparesKept = 256;

bool deadlinePassed(const grpc::ServerContext& context) {
    return context.deadline() <= std::chrono::system_clock::now();
}

// The caller's current Go plug-in as its metadata names it; nothing from a caller that keeps none.
std::optional<std::string> callersGoPlugin(const grpc::ServerContext& context) {
    const auto& metadata = context.client_metadata();
    const auto found = metadata.find(Native::goPluginMetadataKey);
    if (found == metadata.end()) {
        return std::nullopt;
    }
    return std::string(found->second.data(), found->second.size());
}

// The bridge names the plug-in it opened by the path it was handed, a private copy; the caller
// knows it by the path it named: in its metadata, or in the message (`handedPaths`).
std::string pathAsCallerNamed(const std::string& reported, const std::string& named, const CheckedLoad& plugin,
                              const HandedPaths& handedPaths) {
    if (!plugin.loadPath.empty() && reported == plugin.loadPath) {
        return named;
    }
    const auto found =
        std::find_if(handedPaths.begin(), handedPaths.end(), [&](const auto& pair) { return pair.second == reported; });
    return found != handedPaths.end() ? found->first : reported;
}

// Whether the caller's metadata names a plug-in file, which must pass the allow-list.
bool namesPluginFile(const std::optional<std::string>& named) {
    return named && !named->empty() && *named != Native::goPluginNone;
}

std::string describePlugin(const std::optional<std::string>& named) {
    if (!named) {
        return "the host's own current plug-in (a caller that keeps none)";
    }
    return named->empty() ? "the host's own current plug-in" : *named == Native::goPluginNone ? "no plug-in" : *named;
}

}  // namespace

// The status alone cannot tell a refusal from a failure: RESOURCE_EXHAUSTED stands for a request
// that is too large, which is refused, and for a response that is too large, which is not.
struct BridgeService::Handled {
    grpc::Status status;
    bool refused = false;
};

// One call, from the time it waits to be received until gRPC is done with it. It is received
// on the receiving queue (tagged with the call itself); its answer and its end come on a queue
// of its own that only the thread working on the call waits on, so that they wake no other
// thread (tagged with the flag each sets).
struct BridgeService::Call final : Arrival {
    Call(BridgeService& service, std::unique_ptr<grpc::CompletionQueue> events)
        : service(service), events(std::move(events)) {}

    void Arrived(bool ok) override { service.received(*this, ok); }

    BridgeService& service;
    std::unique_ptr<grpc::CompletionQueue> events;
    grpc::ServerContext context;
    quorvel::v1::SendRequest request;
    quorvel::v1::SendResponse response;
    grpc::ServerAsyncResponseWriter<quorvel::v1::SendResponse> responder{&context};
    bool answered = false;  // the answer has gone (or failed to)
    bool ended = false;     // gRPC is done with the call: answered or cancelled
    bool cancelled = false;
    bool queued = false;  // for a worker
    CallLabels labels{};
    std::chrono::steady_clock::time_point started;
    Outcome outcome = Outcome::Answered;  // but for a caller that gave up
    std::chrono::steady_clock::duration duration{};

    // Takes the events that have come, or with `wait` waits for the rest; whether gRPC is done
    // with the call.
    bool TakeEvents(bool wait) {
        void* tag = nullptr;
        bool ok = false;
        while (!(answered && ended)) {
            const auto deadline = wait ? gpr_inf_future(GPR_CLOCK_REALTIME) : gpr_time_0(GPR_CLOCK_REALTIME);
            if (events->AsyncNext(&tag, &ok, deadline) != grpc::CompletionQueue::GOT_EVENT) {
                return false;
            }
            *static_cast<bool*>(tag) = true;
            if (tag == &ended) {
                cancelled = context.IsCancelled();
            }
        }
        return true;
    }
};

BridgeService::BridgeService(ReceivingQueue& queue, Native::InMemoryRoute& route, const CallerCheck& callers,
                             const AllowList& allowList, BridgeLimits limits, Metrics& metrics, bool logGoPlugins)
    : queue(queue),
      route(route),
      callers(callers),
      allowList(allowList),
      limits(limits),
      deadlines(limits.deadlineSkew),
      metrics(metrics),
      logGoPlugins(logGoPlugins),
      memory(limits.memory),
      workers(limits.maxConcurrentCalls) {}

BridgeService::~BridgeService() {
    Stop();
}

void BridgeService::Start() {
    // One call waiting per receiving thread, so that calls arriving at once are received at once.
    for (int i = 0; i < queue.Threads(); ++i) {
        receive();
    }
}

void BridgeService::Stop() {
    stopping.store(true);
    for (int unsettled = callsUnsettled.load(); unsettled != 0; unsettled = callsUnsettled.load()) {
        callsUnsettled.wait(unsettled);
    }
    workers.Stop();
}

// Makes a new call wait to be received; none once the receiving queue is shutting down.
void BridgeService::receive() {
    Call* call = new Call(*this, spareQueue());
    // Before the call starts, or gRPC never tells of its end.
    call->context.AsyncNotifyWhenDone(&call->ended);
    grpc::CompletionQueue* events = call->events.get();
    if (!queue.Ask([&](grpc::ServerCompletionQueue* arrivals) {
            service.RequestSend(&call->context, &call->request, &call->responder, events, arrivals,
                                static_cast<Arrival*>(call));
        })) {
        destroy(*call);
    }
}

void BridgeService::received(Call& call, bool ok) {
    if (!ok) {
        destroy(call);  // the server is shutting down: no event of the call follows
        return;
    }
    callsUnsettled.fetch_add(1);
    receive();
    arrived(call);
}

void BridgeService::arrived(Call& call) {
    call.labels = CallLabels::Of(call.request.message());
    call.started = std::chrono::steady_clock::now();
    if (const std::optional<Handled> refused = admit(call.context, call.request.message())) {
        finish(call, *refused);
        return;
    }
    // The call counts as in flight until it has been carried out.
    auto carry = [this, &call] {
        Handled handled;
        try {
            handled = handle(call);
        } catch (const std::exception& error) {
            LogLine("failed " + std::string(sendMethod) + " from " + call.context.peer() + ": " + error.what());
            handled = {grpc::Status(grpc::StatusCode::INTERNAL, "the host failed the call")};
        }
        callsInFlight.fetch_sub(1);
        finish(call, handled);
    };
    // Carried out on this thread while few others are, which saves a hand-off to another
    // thread and back; the rest go to the workers, so that a thread is always free to receive.
    if (callsInline.fetch_add(1) < queue.Threads() - 1) {
        carry();
        callsInline.fetch_sub(1);
        return;
    }
    callsInline.fetch_sub(1);
    call.queued = true;
    if (!workers.Run(carry)) {
        callsInFlight.fetch_sub(1);
        finish(call, refuse(call.context, Refusal::Concurrency, grpc::StatusCode::RESOURCE_EXHAUSTED,
                            "no thread to carry the call out"));
    }
}

// Once the call is answered: frees it when gRPC is done with it, which it mostly is by then;
// else a worker waits for that (a caller slow to read a long answer), not this thread.
void BridgeService::settle(Call& call) {
    if (call.TakeEvents(false)) {
        destroy(call);
    } else if (!workers.Run([this, &call] { settleWaiting(call); })) {
        settleWaiting(call);
    }
}

void BridgeService::settleWaiting(Call& call) {
    call.TakeEvents(true);
    destroy(call);
}

void BridgeService::destroy(Call& call) {
    const bool received = call.answered;  // a call never received was never answered
    if (received) {
        count(call);
    }
    std::unique_ptr<grpc::CompletionQueue> events = std::move(call.events);
    delete &call;
    if (received) {
        keepQueue(std::move(events));
    } else {
        shutDown(*events);
    }
    if (received && callsUnsettled.fetch_sub(1) == 1 && stopping.load()) {
        callsUnsettled.notify_all();
    }
}

// A finished call's queue, with every event taken, serves another call: making one costs
// more than a call.
std::unique_ptr<grpc::CompletionQueue> BridgeService::spareQueue() {
    const std::lock_guard lock(sparing);
    if (spareQueues.empty()) {
        return std::make_unique<grpc::CompletionQueue>();
    }
    std::unique_ptr<grpc::CompletionQueue> events = std::move(spareQueues.back());
    spareQueues.pop_back();
    return events;
}

void BridgeService::keepQueue(std::unique_ptr<grpc::CompletionQueue> events) {
    {
        const std::lock_guard lock(sparing);
        if (spareQueues.size() < sparesKept) {
            spareQueues.push_back(std::move(events));
            return;
        }
    }
    shutDown(*events);
}

void BridgeService::shutDown(grpc::CompletionQueue& events) {
    events.Shutdown();
    void* tag = nullptr;
    bool ok = false;
    while (events.Next(&tag, &ok)) {
    }
}

// The checks that cost no more than the call's headers and size; a call that passes them
// counts as in flight. Nothing when it passed.
std::optional<BridgeService::Handled> BridgeService::admit(grpc::ServerContext& context,
                                                           const std::string& message) {
    if (grpc::Status caller = callers.Check(context, sendMethod); !caller.ok()) {
        return Handled{std::move(caller), true};
    }
    if (const std::string late = deadlines.Refusal(context); !late.empty()) {
        return refuse(context, Refusal::Deadline, grpc::StatusCode::DEADLINE_EXCEEDED, late);
    }
    if (message.size() > static_cast<size_t>(limits.maxMessageBytes)) {
        return refuse(context, Refusal::Size, grpc::StatusCode::RESOURCE_EXHAUSTED,
                      "message of " + std::to_string(message.size()) + " bytes is over --max-message-bytes " +
                          std::to_string(limits.maxMessageBytes));
    }
    if (callsInFlight.fetch_add(1) >= limits.maxConcurrentCalls) {
        callsInFlight.fetch_sub(1);
        return refuse(context, Refusal::Concurrency, grpc::StatusCode::RESOURCE_EXHAUSTED,
                      "more than " + std::to_string(limits.maxConcurrentCalls) + " concurrent calls");
    }
    return std::nullopt;
}

BridgeService::Handled BridgeService::handle(Call& call) {
    const std::string& message = call.request.message();
    const RequestMemoryBudget::Reservation reservation(
        memory, std::span(reinterpret_cast<const unsigned char*>(message.data()), message.size()));
    if (!reservation.Refusal().empty()) {
        return refuse(call.context, Refusal::Memory, grpc::StatusCode::RESOURCE_EXHAUSTED, reservation.Refusal());
    }
    return carryOut(call);
}

// Answers the call; it is counted once gRPC is done with it, when whether its caller gave up
// is known.
void BridgeService::finish(Call& call, const Handled& handled) {
    // A caller whose deadline passed gets DEADLINE_EXCEEDED from gRPC, whatever the answer.
    call.outcome = handled.refused                ? Outcome::Refused
                   : deadlinePassed(call.context) ? Outcome::Deadline
                   : handled.status.ok()          ? Outcome::Answered
                                                  : Outcome::Failed;
    call.duration = std::chrono::steady_clock::now() - call.started;
    call.responder.Finish(call.response, handled.status, &call.answered);
    settle(call);
}

void BridgeService::count(const Call& call) {
    // A caller that cancelled gets CANCELLED, whatever the answer.
    const bool answerable = call.outcome == Outcome::Answered || call.outcome == Outcome::Failed;
    const Outcome outcome = answerable && call.cancelled ? Outcome::Cancelled : call.outcome;
    if (outcome != Outcome::Refused) {
        metrics.ObserveDuration(call.labels, call.duration);
    }
    metrics.CountCall(call.labels, outcome, call.request.message().size(),
                      outcome == Outcome::Answered ? call.response.message().size() : 0);
}

BridgeService::Handled BridgeService::carryOut(Call& call) {
    grpc::ServerContext& context = call.context;
    const std::string& message = call.request.message();
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    const CheckedMessage checked = allowList.CheckMessage(std::span(bytes, message.size()));
    if (!checked.refusal.empty()) {
        return refuse(context, Refusal::AllowList, grpc::StatusCode::PERMISSION_DENIED, checked.refusal);
    }
    // A Go call runs against the caller's current plug-in, which is checked as its opening was.
    const bool goCall = bytes[QUORVEL_WIRE_OFFSET_RUNTIME] == QUORVEL_WIRE_RUNTIME_GO;
    const std::optional<std::string> goPlugin = goCall ? callersGoPlugin(context) : std::nullopt;
    CheckedLoad plugin;
    if (namesPluginFile(goPlugin)) {
        plugin = allowList.CheckPath(*goPlugin);
        if (!plugin.refusal.empty()) {
            return refuse(context, Refusal::AllowList, grpc::StatusCode::PERMISSION_DENIED,
                          "the caller's current Go plug-in refused: " + plugin.refusal);
        }
    }
    // Nothing is run for a caller that has already given up; one carried out as it arrived has
    // had no time to, and looking would cost every call a system call.
    if (call.queued) {
        call.TakeEvents(false);
    }
    if (call.cancelled) {
        return {grpc::Status(grpc::StatusCode::CANCELLED, "the call was cancelled before it was carried out")};
    }
    if (const std::string late = deadlines.Refusal(context); !late.empty()) {
        return refuse(context, Refusal::Deadline, grpc::StatusCode::DEADLINE_EXCEEDED, late);
    }
    // The bridge gets the checked files' private copies, never the caller's names.
    const std::span<const unsigned char> carried = checked.ToCarryOut(std::span(bytes, message.size()));
    const Native::RouteAnswer answer =
        goCall ? sendToGo(context, carried, goPlugin, plugin, checked.paths)
               : route.Send(carried.data(), static_cast<int>(std::min<size_t>(carried.size(), INT_MAX)));
    if (answer.code <= 0) {
        context.AddTrailingMetadata(Native::routeCodeMetadataKey, std::to_string(answer.code));
        return {grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, answer.error)};
    }
    if (answer.response.size() > static_cast<size_t>(limits.maxMessageBytes)) {
        const std::string text = "response of " + std::to_string(answer.response.size()) +
                                 " bytes is over --max-message-bytes " + std::to_string(limits.maxMessageBytes);
        LogLine("failed " + std::string(sendMethod) + " from " + context.peer() + ": " + text);
        return {grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, text)};
    }
    call.response.set_message(answer.response.data(), answer.response.size());
    return {grpc::Status::OK};
}

// The bridge is handed exactly the path the check gave; the caller is told which plug-in is
// current after a call that opened one, by the path it named, also when the call failed.
Native::RouteAnswer BridgeService::sendToGo(grpc::ServerContext& context,
                                            std::span<const unsigned char> carried,
                                            const std::optional<std::string>& named, const CheckedLoad& plugin,
                                            const HandedPaths& handedPaths) {
    const unsigned char* bytes = carried.data();
    const int length = static_cast<int>(std::min<size_t>(carried.size(), INT_MAX));
    if (!named) {
        if (logGoPlugins) {
            LogLine("Go call from " + context.peer() + " ran against " + describePlugin(named));
        }
        return route.Send(bytes, length);
    }
    std::optional<std::string> handed;
    if (namesPluginFile(named)) {
        handed = plugin.loadPath;
    } else if (*named == Native::goPluginNone) {
        handed = "";
    }
    Native::GoPluginAnswer answer = route.SendToGoWithPlugin(bytes, length, handed);
    std::optional<std::string> current;
    if (answer.currentPlugin) {
        current = answer.currentPlugin->empty() ? std::string(Native::goPluginNone)
                                                : pathAsCallerNamed(*answer.currentPlugin, *named, plugin, handedPaths);
        context.AddTrailingMetadata(Native::goPluginMetadataKey, *current);
    }
    if (logGoPlugins) {
        LogLine("Go call from " + context.peer() + " ran against " + describePlugin(named) +
                (current ? " and left " + describePlugin(current) + " current" : std::string()));
    }
    return std::move(answer.route);
}

BridgeService::Handled BridgeService::refuse(const grpc::ServerContext& context, Refusal reason,
                                             grpc::StatusCode code, const std::string& text) {
    metrics.CountRefusal(reason);
    LogLine("refused " + std::string(sendMethod) + " from " + context.peer() + ": " + text);
    return {grpc::Status(code, text), true};
}

}  // namespace QuorvelNS::Host
