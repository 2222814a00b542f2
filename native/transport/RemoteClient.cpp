#include "RemoteClient.h"

#include <grpc/slice.h>
#include <grpcpp/impl/client_unary_call.h>

#include <chrono>
#include <climits>
#include <span>

#include "BridgeEnvelope.h"
#include "CallerDeadline.h"
#include "GoPluginMetadata.h"
#include "RouteCodeMetadata.h"
#include "core/definitions/WireFormat.h"

namespace QuorvelNS::Native {

namespace {

constexpr const char* sendMethod = "/quorvel.v1.Bridge/Send";
// Short reconnect backoff: a restarted host is reached again within a second or two.
constexpr int reconnectBackoffMs = 100;
constexpr int maxReconnectBackoffMs = 1000;
// gRPC takes the minimum reconnect backoff as the connect timeout too. It must outlast Linux's
// first SYN retransmission (1 s): a connect to a host restarted on the same port often needs
// one, and with a shorter timeout the reconnect failed again and again.
constexpr int minConnectTimeoutMs = 3000;
// With a route, each host's grpc.health.v1 Watch decides whether round_robin gives it calls.
constexpr const char* healthCheckedService = "quorvel.v1.Bridge";

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);

// What gRPC received for a call may have been read off the network by another thread polling
// inside gRPC (in a process that also serves gRPC, one of the server's threads) and handed to
// this one through gRPC's own synchronisation, which ThreadSanitizer cannot see (Debian's gRPC
// is not built for it). While the caller's thread takes the answer in, its reads are left out of
// the checks; its writes are still checked.
class TakingInWhatGrpcReceived {
public:
    TakingInWhatGrpcReceived() { AnnotateIgnoreReadsBegin(__FILE__, __LINE__); }
    ~TakingInWhatGrpcReceived() { AnnotateIgnoreReadsEnd(__FILE__, __LINE__); }
    TakingInWhatGrpcReceived(const TakingInWhatGrpcReceived&) = delete;
    TakingInWhatGrpcReceived& operator=(const TakingInWhatGrpcReceived&) = delete;
};
#else
struct TakingInWhatGrpcReceived {};
#endif

const char* nameOf(grpc::StatusCode code) {
    switch (code) {
        case grpc::StatusCode::OK: return "OK";
        case grpc::StatusCode::CANCELLED: return "CANCELLED";
        case grpc::StatusCode::UNKNOWN: return "UNKNOWN";
        case grpc::StatusCode::INVALID_ARGUMENT: return "INVALID_ARGUMENT";
        case grpc::StatusCode::DEADLINE_EXCEEDED: return "DEADLINE_EXCEEDED";
        case grpc::StatusCode::NOT_FOUND: return "NOT_FOUND";
        case grpc::StatusCode::ALREADY_EXISTS: return "ALREADY_EXISTS";
        case grpc::StatusCode::PERMISSION_DENIED: return "PERMISSION_DENIED";
        case grpc::StatusCode::RESOURCE_EXHAUSTED: return "RESOURCE_EXHAUSTED";
        case grpc::StatusCode::FAILED_PRECONDITION: return "FAILED_PRECONDITION";
        case grpc::StatusCode::ABORTED: return "ABORTED";
        case grpc::StatusCode::OUT_OF_RANGE: return "OUT_OF_RANGE";
        case grpc::StatusCode::UNIMPLEMENTED: return "UNIMPLEMENTED";
        case grpc::StatusCode::INTERNAL: return "INTERNAL";
        case grpc::StatusCode::UNAVAILABLE: return "UNAVAILABLE";
        case grpc::StatusCode::DATA_LOSS: return "DATA_LOSS";
        case grpc::StatusCode::UNAUTHENTICATED: return "UNAUTHENTICATED";
        default: return "UNRECOGNISED_STATUS";
    }
}

// The host's in-memory route code carried in the trailing metadata, when it is one of -1 to -5.
std::optional<int> routeCodeOf(const std::optional<std::string>& text) {
    static const std::map<std::string, int> routeCodes = {{"-1", BadArguments},
                                                          {"-2", NoBridge},
                                                          {"-3", BridgeNotLoadable},
                                                          {"-4", BridgeFailed},
                                                          {"-5", UnknownConnectionType}};
    if (!text) {
        return std::nullopt;
    }
    const auto found = routeCodes.find(*text);
    return found == routeCodes.end() ? std::nullopt : std::optional<int>(found->second);
}

std::shared_ptr<grpc::ChannelCredentials> credentialsOf(const ClientConfig& config) {
    if (!config.tls) {
        return grpc::InsecureChannelCredentials();
    }
    grpc::SslCredentialsOptions options;
    options.pem_root_certs = config.tls->caPem;
    options.pem_cert_chain = config.tls->certificatePem;
    options.pem_private_key = config.tls->keyPem;
    return grpc::SslCredentials(options);
}

// The request as gRPC sends it: the envelope written once, straight into a slice of its own.
grpc::ByteBuffer requestOf(std::span<const unsigned char> message) {
    grpc_slice slice = grpc_slice_malloc(EnvelopeSize(message.size()));
    WriteEnvelope(message, GRPC_SLICE_START_PTR(slice));
    const grpc::Slice owned(slice, grpc::Slice::STEAL_REF);
    return grpc::ByteBuffer(&owned, 1);
}

// The reply's bytes in one slice; a reply that already is one slice is not copied. Empty when
// the reply cannot be read.
grpc::Slice bytesOf(const grpc::ByteBuffer& reply) {
    grpc::Slice bytes;
    if (!reply.TrySingleSlice(&bytes).ok()) {
        (void)reply.DumpToSingleSlice(&bytes);
    }
    return bytes;
}

}  // namespace

RemoteClient::RemoteClient(ClientConfig config) : config(std::move(config)), credentials(credentialsOf(this->config)) {}

RemoteClient::Connection::Connection(std::shared_ptr<grpc::Channel> channel)
    : channel(std::move(channel)), send(sendMethod, grpc::internal::RpcMethod::NORMAL_RPC, this->channel) {}

RemoteClient::Connection& RemoteClient::connectionTo(const Destination& destination) {
    std::lock_guard lock(connectionsLock);
    auto found = connections.find(destination);
    if (found == connections.end()) {
        grpc::ChannelArguments arguments;
        arguments.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, reconnectBackoffMs);
        arguments.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, minConnectTimeoutMs);
        arguments.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, maxReconnectBackoffMs);
        // A host that goes silent (stopped, black-holed) leaves no trace but unanswered pings:
        // keepalive closes its connection, and round_robin stops giving it calls.
        arguments.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, config.keepaliveTimeMs);
        arguments.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, config.keepaliveTimeoutMs);
        arguments.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
        arguments.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
        arguments.SetInt(GRPC_ARG_HTTP2_MIN_SENT_PING_INTERVAL_WITHOUT_DATA_MS, config.keepaliveTimeMs);
        // The host enforces the size limit; a large answer of a host we chose is ours to take.
        arguments.SetMaxReceiveMessageSize(-1);
        std::string target = "ipv4:" + destination.Text();
        if (const auto route = config.routes.find(destination); route != config.routes.end()) {
            target = route->second.target;
            // No retry policy: a failed call is the caller's to repeat. gRPC still retries, by
            // itself, only a call that never left this process. A service config from DNS
            // cannot override the balancing chosen here.
            arguments.SetServiceConfigJSON(std::string(R"({"loadBalancingConfig":[{")") +
                                           route->second.BalancingName() +
                                           R"(":{}}],"healthCheckConfig":{"serviceName":")" + healthCheckedService +
                                           R"("}})");
            arguments.SetInt(GRPC_ARG_SERVICE_CONFIG_DISABLE_RESOLUTION, 1);
            if (!route->second.tlsName.empty()) {
                arguments.SetSslTargetNameOverride(route->second.tlsName);
            }
        }
        found = connections.try_emplace(destination, grpc::CreateCustomChannel(target, credentials, arguments)).first;
        watch.Watch(found->second.channel);
    }
    return found->second;
}

std::string RemoteClient::hostName(const Destination& destination) const {
    const auto route = config.routes.find(destination);
    return route == config.routes.end()
               ? destination.Text()
               : destination.Text() + " (route " + route->second.target + ", " + route->second.BalancingName() + ")";
}

RouteAnswer RemoteClient::Send(const unsigned char* message, int length, const RemoteCallOptions& options) {
    if (!HoldsHeader(message, length)) {
        return NoHeaderAnswer();
    }
    const Destination destination = DestinationOfHeader(message);
    if (auto refusal = RefusalOfDestination(config, destination)) {
        return RouteFailure(CoreMisconfigured, *refusal);
    }

    grpc::ClientContext context;
    const int deadlineMs = options.deadlineMs > 0 ? options.deadlineMs : config.deadlineMs;
    const auto deadline = std::chrono::system_clock::now() + std::chrono::milliseconds(deadlineMs);
    context.set_deadline(deadline);
    context.AddMetadata(callerDeadlineKey, CallerDeadlineText(deadline));
    if (!config.token.empty()) {
        context.AddMetadata("authorization", "Bearer " + config.token);
    }
    const grpc::ByteBuffer request = requestOf(std::span(message, static_cast<size_t>(length)));
    grpc::ByteBuffer reply;
    Connection& connection = connectionTo(destination);
    const bool goCall = message[QUORVEL_WIRE_OFFSET_RUNTIME] == QUORVEL_WIRE_RUNTIME_GO;
    if (goCall) {
        std::lock_guard lock(connection.goPluginLock);
        context.AddMetadata(goPluginMetadataKey, connection.goPlugin);
    }
    // TryCancel sends the cancellation on the wire, so the host sees it.
    QuorvelTransportCancel* const cancel = options.cancel;
    if (cancel != nullptr &&
        cancel->attach(cancel, [](void* call) { static_cast<grpc::ClientContext*>(call)->TryCancel(); }, &context) == 0) {
        return RouteFailure(Cancelled, "the call to host " + hostName(destination) + " was cancelled by the caller");
    }
    [[maybe_unused]] const TakingInWhatGrpcReceived takingIn;
    // A blocking unary call as a generated stub makes it, with the bytes as they are.
    const grpc::Status status =
        grpc::internal::BlockingUnaryCall(connection.channel.get(), connection.send, &context, request, &reply);
    if (cancel != nullptr) {
        cancel->detach(cancel);
        if (status.error_code() == grpc::StatusCode::CANCELLED) {
            return RouteFailure(Cancelled, "the call to host " + hostName(destination) + " was cancelled by the caller");
        }
    }

    const auto& trailers = context.GetServerTrailingMetadata();
    if (const auto opened = trailers.find(goPluginMetadataKey); goCall && opened != trailers.end()) {
        std::lock_guard lock(connection.goPluginLock);
        connection.goPlugin.assign(opened->second.data(), opened->second.size());
    }
    if (!status.ok()) {
        std::optional<std::string> routeCode;
        if (const auto found = trailers.find(routeCodeMetadataKey); found != trailers.end()) {
            routeCode = std::string(found->second.data(), found->second.size());
        }
        return AnswerOfFailedCall(hostName(destination), status, routeCode);
    }
    const grpc::Slice replyBytes = bytesOf(reply);
    const auto response = MessageOfEnvelope(std::span(replyBytes.begin(), replyBytes.size()));
    if (!response || response->empty() || response->size() > static_cast<size_t>(INT_MAX)) {
        return RouteFailure(HostUnreachable, "host " + hostName(destination) + " answered with no usable message");
    }
    return RouteAnswer{static_cast<int>(response->size()), {response->begin(), response->end()}, {}};
}

RouteAnswer AnswerOfFailedCall(const std::string& host, const grpc::Status& status,
                               std::optional<std::string> routeCode) {
    const std::string detail = std::string(nameOf(status.error_code())) + ": " + status.error_message();
    switch (status.error_code()) {
        case grpc::StatusCode::FAILED_PRECONDITION:
            if (const auto code = routeCodeOf(routeCode)) {
                return RouteFailure(*code, "host " + host + " could not carry out the request: " + detail);
            }
            break;
        case grpc::StatusCode::UNAUTHENTICATED:
        case grpc::StatusCode::PERMISSION_DENIED:
        case grpc::StatusCode::RESOURCE_EXHAUSTED:
            return RouteFailure(RefusedByHost, "host " + host + " refused the call: " + detail);
        case grpc::StatusCode::DEADLINE_EXCEEDED:
            return RouteFailure(DeadlineExceeded, "host " + host + " did not answer in time: " + detail);
        case grpc::StatusCode::UNAVAILABLE:
            return RouteFailure(HostUnreachable, "host " + host + " is unreachable: " + detail);
        default: break;
    }
    return RouteFailure(HostUnreachable, "host " + host + " failed the call: " + detail);
}

}  // namespace QuorvelNS::Native
