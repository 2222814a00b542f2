#pragma once

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/rpc_method.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ClientConfig.h"
#include "ConnectionWatch.h"
#include "QuorvelTransport.h"
#include "RouteAnswer.h"

namespace QuorvelNS::Native {

// One call's own settings: a deadline in place of the configured one (when > 0), and the
// caller's cancellation (may be null).
struct RemoteCallOptions {
    int deadlineMs = 0;
    QuorvelTransportCancel* cancel = nullptr;
};

// Carries messages to quorvel-host over gRPC (quorvel.v1.Bridge/Send) at the address and port
// of each message's header, or to the target of that destination's route. One channel per
// destination, made on first use and shared by all threads; a channel reconnects by itself.
// The process's current Go plug-in on each destination lives here, not in a host: every Go
// call carries it, and a host that opened another says so in its answer. Thread-safe; never
// throws from Send.
class RemoteClient {
public:
    explicit RemoteClient(ClientConfig config);

    RouteAnswer Send(const unsigned char* message, int length, const RemoteCallOptions& options = {});

private:
    // A destination's channel and its Send method, registered with the channel once so that
    // each call skips the method's lookup, as a generated stub does.
    struct Connection {
        explicit Connection(std::shared_ptr<grpc::Channel> channel);

        std::shared_ptr<grpc::Channel> channel;
        grpc::internal::RpcMethod send;
        // The Go plug-in this process last opened there, as goPluginMetadataKey carries it.
        std::mutex goPluginLock;
        std::string goPlugin;
    };

    // Never removed from `connections`, so a reference outlives the lock.
    Connection& connectionTo(const Destination& destination);
    // The destination as error texts name it, with its route if it has one.
    std::string hostName(const Destination& destination) const;

    ClientConfig config;
    std::shared_ptr<grpc::ChannelCredentials> credentials;
    std::mutex connectionsLock;
    std::map<Destination, Connection> connections;
    // Last, so that it ends first: it holds the channels too.
    ConnectionWatch watch;
};

// The caller's answer for a failed call to `host`: the host's own route code when it sent one
// (FAILED_PRECONDITION with trailing metadata quorvel-code -1 to -5), otherwise the code of the
// status (refused, deadline, unreachable). The text names the host, the status and its message.
RouteAnswer AnswerOfFailedCall(const std::string& host, const grpc::Status& status,
                               std::optional<std::string> routeCode);

}  // namespace QuorvelNS::Native
