#include "HostServer.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "AllowList.h"
#include "BridgeService.h"
#include "CallerCheck.h"
#include "ChannelzService.h"
#include "GrpcLog.h"
#include "HealthService.h"
#include "HostLog.h"
#include "InMemoryRoute.h"
#include "InstallLayout.h"
#include "LoadCopies.h"
#include "Loopback.h"
#include "Metrics.h"
#include "MetricsServer.h"
#include "Preload.h"
#include "QuorvelErrorSink.h"
#include "ReflectionService.h"
#include "SecurityPolicy.h"
#include "core/definitions/WireFormat.h"

namespace QuorvelNS::Host {

namespace {

std::string directoryList(const AllowList& allowList) {
    if (allowList.Directories().empty()) {
        return "none (no library may be loaded)";
    }
    std::string list;
    for (const auto& directory : allowList.Directories()) {
        list += (list.empty() ? "" : ", ") + directory.string();
    }
    return list;
}

std::string defaultLoadCopies() {
    const char* temporary = std::getenv("TMPDIR");
    return temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
}

void logBridgeError(const std::string& message) {
    LogLine("C++ bridge: " + message);
}

// Blocks the stop signals in every thread (gRPC's threads inherit the mask) so that the
// main thread alone takes them with sigwait.
sigset_t blockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// gRPC itself refuses a request this much over --max-message-bytes (or more) before the host
// sees it; up to that, the host refuses it, so that it is logged and counted.
constexpr int sizeRefusalMargin = 64 * 1024;

// Bound before the gRPC port, so that a host whose metrics cannot be served does not start.
std::unique_ptr<MetricsServer> startMetricsServer(const HostOptions& options, const Metrics& metrics,
                                                  const BridgeService& bridge, HealthService& health) {
    if (options.metricsListen.empty()) {
        return nullptr;
    }
    auto render = [&] {
        return metrics.Render({bridge.CallsInFlight(), health.BridgeAnswers(QUORVEL_WIRE_RUNTIME_CPP),
                               health.BridgeAnswers(QUORVEL_WIRE_RUNTIME_GO)});
    };
    return std::make_unique<MetricsServer>(
        std::string(Native::HostOfAddress(options.metricsListen)), PortOfListen(options.metricsListen), render,
        MetricsServerLimits{options.metricsMaxConnections, std::chrono::milliseconds(options.metricsRequestTimeoutMs)});
}

}  // namespace

int Serve(const HostOptions& options) {
    // First of all, so that every thread gRPC or the Go runtime starts inherits the mask.
    const sigset_t stopSignals = blockStopSignals();
    Metrics metrics(QUORVEL_VERSION);
    const GrpcLogRoute grpcLog(metrics);
    const CallerCheck callers = CallerCheck::FromTokenFiles(metrics, options.tokenFiles);
    CheckSecurity(options, callers.HasToken());
    LoadCopies copies(options.loadCopies.empty() ? defaultLoadCopies() : options.loadCopies);
    const AllowList allowList(options.allowLoad, copies);
    LogLine("copies of the files it loads go to " + copies.Directory().string());
    const auto serverCredentials = ServerCredentials(options);

    // The bridge's own sink writes a file in the working directory and pauses every failed
    // request, which a remote peer could use to stall the host.
    SetQuorvelErrorSink(&logBridgeError);
    Native::InMemoryRoute route(Native::BridgeDirectoryOfHostFile("/proc/self/exe"));
    for (const std::string& path : options.preload) {
        const std::string absolute = std::filesystem::absolute(path).string();
        Preload(route, absolute, allowList.PreloadPath(absolute));
        LogLine("preloaded " + path);
    }

    const RequestMemoryLimits memoryLimits{options.maxRequestMemoryBytes, options.maxRequestMemoryFactor,
                                           options.maxMemoryInFlightBytes};
    const BridgeLimits limits{options.maxMessageBytes, options.maxConcurrentCalls,
                              std::chrono::milliseconds(options.deadlineSkewMs), memoryLimits};
    // First, so that it is gone last, when no service's call or stream is left on it.
    ReceivingQueue queue(ReceivingThreadsForThisMachine());
    BridgeService bridge(queue, route, callers, allowList, limits, metrics, options.logGoPlugins);
    HealthService health(queue, route, options.maxHealthWatches, metrics);
    ChannelzService channelz(queue, callers);
    const std::vector<std::string> services = {"quorvel.v1.Bridge", "grpc.health.v1.Health",
                                               "grpc.channelz.v1.Channelz", "grpc.reflection.v1.ServerReflection",
                                               "grpc.reflection.v1alpha.ServerReflection"};
    ReflectionService<ReflectionV1> reflection(queue, callers, services);
    ReflectionService<ReflectionV1Alpha> reflectionAlpha(queue, callers, services);
    const std::unique_ptr<MetricsServer> metricsServer = startMetricsServer(options, metrics, bridge, health);

    grpc::ServerBuilder builder;
    int port = 0;
    builder.AddListeningPort(options.listen, serverCredentials, &port);
    const int grpcMessageLimit = static_cast<int>(
        std::min<int64_t>(int64_t{options.maxMessageBytes} + sizeRefusalMargin, std::numeric_limits<int>::max()));
    builder.SetMaxReceiveMessageSize(grpcMessageLimit);
    builder.SetMaxSendMessageSize(grpcMessageLimit);
    // Callers find a silent host by their HTTP/2 keepalive pings, sent whether or not a call
    // is open; a ping costs the host no thread.
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, options.minPingIntervalMs);
    queue.AddTo(builder);
    bridge.AddTo(builder);
    health.AddTo(builder);
    channelz.AddTo(builder);
    reflection.AddTo(builder);
    reflectionAlpha.AddTo(builder);
    const std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    if (server == nullptr || port == 0) {
        throw std::runtime_error("cannot listen on " + options.listen);
    }
    bridge.Start();
    health.Start();
    channelz.Start();
    reflection.Start();
    reflectionAlpha.Start();
    queue.Start();
    LogLine("listening on " + std::string(Native::HostOfAddress(options.listen)) + ":" + std::to_string(port) +
            " (TLS " +
            (options.tlsCert.empty()    ? "off"
             : options.clientCa.empty() ? "on"
                                        : "on, client certificates required") +
            ", token " + (callers.HasToken() ? "on" : "off") + ", allow-load: " + directoryList(allowList) + ")");
    if (metricsServer != nullptr) {
        LogLine("serving metrics on http://" + std::string(Native::HostOfAddress(options.metricsListen)) + ":" +
                std::to_string(metricsServer->Port()) + "/metrics");
    }

    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::ostringstream stopping;
    stopping << "stopping on " << (signal == SIGTERM ? "SIGTERM" : "SIGINT") << ": no new calls, "
             << options.graceSeconds << " s for calls in flight";
    LogLine(stopping.str());
    health.StopServing();
    const auto grace = std::chrono::duration<double>(options.graceSeconds);
    auto stopped = std::async(std::launch::async, [&] {
        server->Shutdown(std::chrono::system_clock::now() +
                         std::chrono::duration_cast<std::chrono::milliseconds>(grace));
        server->Wait();
        bridge.Stop();
        queue.Stop();
    });
    // A bridge call cannot be interrupted: one that outlives the grace period is left behind.
    if (stopped.wait_for(grace + std::chrono::seconds(1)) != std::future_status::ready) {
        LogLine("stopped with calls still running after the grace period");
        std::_Exit(0);
    }
    if (metricsServer != nullptr) {
        metricsServer->Stop();
    }
    LogLine("stopped");
    return 0;
}

}  // namespace QuorvelNS::Host
