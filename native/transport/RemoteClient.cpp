#include "RemoteClient.h"

#include <grpcpp/generic/generic_stub.h>

#include <chrono>
#include <climits>

#include "BridgeEnvelope.h"
#include "NativeErrors.h"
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

std::vector<unsigned char> bytesOf(const grpc::ByteBuffer& buffer) {
    std::vector<grpc::Slice> slices;
    std::vector<unsigned char> bytes;
    if (buffer.Dump(&slices).ok()) {
        bytes.reserve(buffer.Length());
        for (const auto& slice : slices) {
            bytes.insert(bytes.end(), slice.begin(), slice.end());
        }
    }
    return bytes;
}

RouteAnswer failure(int code, std::string text) {
    return RouteAnswer{code, {}, std::move(text)};
}

}  // namespace

RemoteClient::RemoteClient(ClientConfig config) : config(std::move(config)), credentials(credentialsOf(this->config)) {}

std::shared_ptr<grpc::Channel> RemoteClient::channelTo(const Destination& destination) {
    const std::string host = destination.Text();
    std::lock_guard lock(channelsLock);
    auto& channel = channels[host];
    if (channel == nullptr) {
        grpc::ChannelArguments arguments;
        arguments.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, reconnectBackoffMs);
        arguments.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, minConnectTimeoutMs);
        arguments.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, maxReconnectBackoffMs);
        // The host enforces the size limit; a large answer of a host we chose is ours to take.
        arguments.SetMaxReceiveMessageSize(-1);
        channel = grpc::CreateCustomChannel("ipv4:" + host, credentials, arguments);
    }
    return channel;
}

RouteAnswer RemoteClient::Send(const unsigned char* message, int length) {
    if (message == nullptr || length < QUORVEL_WIRE_HEADER_LENGTH) {
        return failure(BadArguments, "a message needs at least the 11 header bytes");
    }
    const Destination destination = DestinationOfHeader(message);
    const std::string host = destination.Text();
    if (auto refusal = RefusalOfDestination(config, destination)) {
        return failure(CoreMisconfigured, *refusal);
    }

    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(config.deadlineMs));
    if (!config.token.empty()) {
        context.AddMetadata("authorization", "Bearer " + config.token);
    }
    const auto envelope = EnvelopeOf(message, static_cast<size_t>(length));
    grpc::Slice requestSlice(envelope.data(), envelope.size());
    const grpc::ByteBuffer request(&requestSlice, 1);
    grpc::ByteBuffer reply;
    grpc::Status status;

    // A unary call on a queue of its own, waited for on this thread, as a blocking stub does.
    grpc::CompletionQueue queue;
    grpc::GenericStub stub(channelTo(destination));
    const auto call = stub.PrepareUnaryCall(&context, sendMethod, request, &queue);
    call->StartCall();
    call->Finish(&reply, &status, nullptr);
    void* tag = nullptr;
    bool ok = false;
    queue.Next(&tag, &ok);
    queue.Shutdown();
    while (queue.Next(&tag, &ok)) {
    }

    if (!status.ok()) {
        std::optional<std::string> routeCode;
        const auto& trailers = context.GetServerTrailingMetadata();
        if (const auto found = trailers.find("quorvel-code"); found != trailers.end()) {
            routeCode = std::string(found->second.data(), found->second.size());
        }
        return AnswerOfFailedCall(host, status, routeCode);
    }
    auto response = MessageOfEnvelope(bytesOf(reply));
    if (!response || response->empty() || response->size() > static_cast<size_t>(INT_MAX)) {
        return failure(HostUnreachable, "host " + host + " answered with no usable message");
    }
    const int responseLength = static_cast<int>(response->size());
    return RouteAnswer{responseLength, std::move(*response), {}};
}

RouteAnswer AnswerOfFailedCall(const std::string& host, const grpc::Status& status,
                               std::optional<std::string> routeCode) {
    const std::string detail = std::string(nameOf(status.error_code())) + ": " + status.error_message();
    switch (status.error_code()) {
        case grpc::StatusCode::FAILED_PRECONDITION:
            if (const auto code = routeCodeOf(routeCode)) {
                return failure(*code, "host " + host + " could not carry out the request: " + detail);
            }
            break;
        case grpc::StatusCode::UNAUTHENTICATED:
        case grpc::StatusCode::PERMISSION_DENIED:
        case grpc::StatusCode::RESOURCE_EXHAUSTED:
            return failure(RefusedByHost, "host " + host + " refused the call: " + detail);
        case grpc::StatusCode::DEADLINE_EXCEEDED:
            return failure(DeadlineExceeded, "host " + host + " did not answer in time: " + detail);
        case grpc::StatusCode::UNAVAILABLE:
            return failure(HostUnreachable, "host " + host + " is unreachable: " + detail);
        default: break;
    }
    return failure(HostUnreachable, "host " + host + " failed the call: " + detail);
}

}  // namespace QuorvelNS::Native
