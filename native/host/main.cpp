// quorvel-host: serves quorvel.v1.Bridge/Send for remote callers and carries each request
// out through the in-memory route, with health checking and server reflection beside it.
#include <arpa/inet.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
#include "LoadCopies.h"
#include "Metrics.h"
#include "MetricsServer.h"
#include "Preload.h"
#include "QuorvelErrorSink.h"
#include "ReflectionService.h"
#include "core/definitions/WireFormat.h"

namespace QuorvelNS::Host {
namespace {

struct Options {
    std::string listen;
    std::string metricsListen;
    std::vector<std::string> tokenFiles;
    std::string tlsCert;
    std::string tlsKey;
    std::string clientCa;
    bool insecureNoAuth = false;
    std::vector<std::string> allowLoad;
    std::vector<std::string> preload;
    bool logGoPlugins = false;
    std::string loadCopies;
    int maxMessageBytes = 4 * 1024 * 1024;
    int maxConcurrentCalls = 64;
    double graceSeconds = 10;
    int deadlineSkewMs = 250;
    int minPingIntervalMs = 250;
    int64_t maxRequestMemoryBytes = 256LL << 20;
    double maxRequestMemoryFactor = 64;
    int64_t maxMemoryInFlightBytes = 1LL << 30;
    int maxHealthWatches = 1000;
    int metricsMaxConnections = 32;
    int metricsRequestTimeoutMs = 5000;
};

std::string readFile(const std::string& path, const char* what) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    // Inserting a stream buffer that yields no characters sets the fail state, so an empty file is
    // refused just like one that cannot be opened.
    if (!file || !(content << file.rdbuf())) {
        throw std::runtime_error(std::string("cannot read the ") + what + " " + path);
    }
    return content.str();
}

// The host part of ADDRESS:PORT or [IPv6]:PORT.
std::string hostOf(const std::string& listen) {
    // The brackets keep the colons of an IPv6 address apart from the one before the port:
    // "[::1]:7001" gives "::1". Without a closing bracket the whole text comes back, which
    // isLoopback does not accept.
    if (!listen.empty() && listen.front() == '[') {
        const auto end = listen.find(']');
        return end == std::string::npos ? listen : listen.substr(1, end - 1);
    }
    const auto colon = listen.rfind(':');
    return colon == std::string::npos ? listen : listen.substr(0, colon);
}

// Takes the digits after the last colon. "host:" and a number too long for an int make stoi throw,
// and 70000 fails the range test; each of them falls through to the one error at the end. Port 0
// passes, as it asks for any free port.
int portOf(const std::string& listen) {
    const auto colon = listen.rfind(':');
    try {
        if (colon != std::string::npos && listen.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
            const int port = std::stoi(listen.substr(colon + 1));
            if (port <= 65535) {
                return port;
            }
        }
    } catch (const std::exception&) {
    }
    throw std::runtime_error("no port in " + listen + " (ADDRESS:PORT)");
}

bool isLoopback(const std::string& host) {
    in_addr ipv4{};
    if (inet_pton(AF_INET, host.c_str(), &ipv4) == 1) {
        return (ntohl(ipv4.s_addr) >> 24) == 127;
    }
    // Names are not resolved. One other than localhost counts as reachable from outside, even if
    // it would resolve to a loopback address, and so comes under the stricter rules of
    // checkSecurity.
    return host == "localhost" || host == "::1";
}

// The bridges lie one folder above the executable: build/lib for build/lib/bin, the base
// directory of an installation for BASE/bin.
std::filesystem::path bridgeDirectory() {
    // /proc/self/exe is a link to the running program; canonical follows it, so a start through a
    // symbolic link in some other folder still finds the bridges beside the real file.
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path();
}

std::shared_ptr<grpc::ServerCredentials> credentials(const Options& options) {
    // No certificate means plain text. checkSecurity has to run first: it rejects a key or a
    // client CA without a certificate, which would otherwise be dropped here without a word.
    if (options.tlsCert.empty()) {
        return grpc::InsecureServerCredentials();
    }
    // The client CA alone decides whether clients need a certificate; with one given, the
    // handshake fails for a client that has none or one that does not verify against it.
    grpc::SslServerCredentialsOptions tls(options.clientCa.empty()
                                              ? GRPC_SSL_DONT_REQUEST_CLIENT_CERTIFICATE
                                              : GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
    if (!options.clientCa.empty()) {
        tls.pem_root_certs = readFile(options.clientCa, "client CA file");
    }
    tls.pem_key_cert_pairs.push_back(
        {readFile(options.tlsKey, "TLS key file"), readFile(options.tlsCert, "TLS certificate file")});
    return grpc::SslServerCredentials(tls);
}

// Refuses settings that would leave the host open or half configured, before anything binds.
void checkSecurity(const Options& options, bool hasToken) {
    // True when exactly one of the two is given.
    if (options.tlsCert.empty() != options.tlsKey.empty()) {
        throw std::runtime_error("--tls-cert and --tls-key go together");
    }
    if (!options.clientCa.empty() && options.tlsCert.empty()) {
        throw std::runtime_error("--client-ca needs --tls-cert and --tls-key");
    }
    // From here on the rules concern only addresses that other machines may reach; a loopback
    // address may do without TLS and a token. The two pairing rules above hold for every address.
    if (isLoopback(hostOf(options.listen))) {
        return;
    }
    // One missing protection is enough: TLS without a token is refused like a token without TLS.
    // The override does not add either, it only turns the refusal into a warning in the log.
    if (options.tlsCert.empty() || !hasToken) {
        if (!options.insecureNoAuth) {
            throw std::runtime_error("refusing to listen on " + options.listen +
                                     " without TLS and a token (--tls-cert, --tls-key, --token-file); "
                                     "--insecure-no-auth overrides");
        }
        LogLine("WARNING: listening on " + options.listen + " without TLS and a token (--insecure-no-auth)");
    }
}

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
std::unique_ptr<MetricsServer> startMetricsServer(const Options& options, const Metrics& metrics,
                                                  const BridgeService& bridge, HealthService& health) {
    if (options.metricsListen.empty()) {
        return nullptr;
    }
    auto render = [&] {
        return metrics.Render({bridge.CallsInFlight(), health.BridgeAnswers(QUORVEL_WIRE_RUNTIME_CPP),
                               health.BridgeAnswers(QUORVEL_WIRE_RUNTIME_GO)});
    };
    return std::make_unique<MetricsServer>(
        hostOf(options.metricsListen), portOf(options.metricsListen), render,
        MetricsServerLimits{options.metricsMaxConnections, std::chrono::milliseconds(options.metricsRequestTimeoutMs)});
}

int serve(const Options& options) {
    // First of all, so that every thread gRPC or the Go runtime starts inherits the mask.
    const sigset_t stopSignals = blockStopSignals();
    Metrics metrics(QUORVEL_VERSION);
    const GrpcLogRoute grpcLog(metrics);
    const CallerCheck callers = CallerCheck::FromTokenFiles(metrics, options.tokenFiles);
    checkSecurity(options, callers.HasToken());
    LoadCopies copies(options.loadCopies.empty() ? defaultLoadCopies() : options.loadCopies);
    const AllowList allowList(options.allowLoad, copies);
    LogLine("copies of the files it loads go to " + copies.Directory().string());
    const auto serverCredentials = credentials(options);

    // The bridge's own sink writes a file in the working directory and pauses every failed
    // request, which a remote peer could use to stall the host.
    SetQuorvelErrorSink(&logBridgeError);
    Native::InMemoryRoute route(bridgeDirectory());
    for (const std::string& path : options.preload) {
        const std::string absolute = std::filesystem::absolute(path).string();
        Preload(route, absolute, allowList.PreloadPath(absolute));
        LogLine("preloaded " + path);
    }

    const RequestMemoryLimits memoryLimits{options.maxRequestMemoryBytes, options.maxRequestMemoryFactor,
                                           options.maxMemoryInFlightBytes};
    const BridgeLimits limits{options.maxMessageBytes, options.maxConcurrentCalls,
                              std::chrono::milliseconds(options.deadlineSkewMs), memoryLimits,
                              InlineCallsForThisMachine()};
    BridgeService bridge(route, callers, allowList, limits, metrics, options.logGoPlugins);
    HealthService health(route, options.maxHealthWatches, metrics);
    ChannelzService channelz(callers);
    const std::vector<std::string> services = {"quorvel.v1.Bridge", "grpc.health.v1.Health",
                                               "grpc.channelz.v1.Channelz", "grpc.reflection.v1.ServerReflection",
                                               "grpc.reflection.v1alpha.ServerReflection"};
    ReflectionService<ReflectionV1> reflection(callers, services);
    ReflectionService<ReflectionV1Alpha> reflectionAlpha(callers, services);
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
    builder.RegisterService(&bridge);
    builder.RegisterService(&health);
    builder.RegisterService(&channelz);
    builder.RegisterService(&reflection);
    builder.RegisterService(&reflectionAlpha);
    const std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    if (server == nullptr || port == 0) {
        throw std::runtime_error("cannot listen on " + options.listen);
    }
    LogLine("listening on " + hostOf(options.listen) + ":" + std::to_string(port) + " (TLS " +
            (options.tlsCert.empty()    ? "off"
             : options.clientCa.empty() ? "on"
                                        : "on, client certificates required") +
            ", token " + (callers.HasToken() ? "on" : "off") + ", allow-load: " + directoryList(allowList) + ")");
    if (metricsServer != nullptr) {
        LogLine("serving metrics on http://" + hostOf(options.metricsListen) + ":" +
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
        bridge.StopWorkers();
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

}  // namespace
}  // namespace QuorvelNS::Host

int main(int argc, char** argv) {
    using QuorvelNS::Host::Options;
    Options options;
    CLI::App app{"quorvel-host: carries out Quorvel requests for remote callers over gRPC"};
    app.add_option("--listen", options.listen, "ADDRESS:PORT to listen on (port 0: any free port, logged)")->required();
    app.add_option("--metrics-listen", options.metricsListen,
                   "ADDRESS:PORT to serve GET /metrics on, in the Prometheus text format (port 0: any free port)");
    app.add_option("--token-file", options.tokenFiles,
                   "file whose first line is a bearer token callers must send; repeatable, any of them passes")
        ->check(CLI::ExistingFile);
    app.add_option("--tls-cert", options.tlsCert, "server certificate (PEM) for TLS")->check(CLI::ExistingFile);
    app.add_option("--tls-key", options.tlsKey, "server private key (PEM) for TLS")->check(CLI::ExistingFile);
    app.add_option("--client-ca", options.clientCa, "CA (PEM) that client certificates must chain to; requires them")
        ->check(CLI::ExistingFile);
    app.add_flag("--insecure-no-auth", options.insecureNoAuth, "allow a non-loopback address without TLS and a token");
    app.add_option("--allow-load", options.allowLoad, "directory below which LoadLibrary and GetType may load files")
        ->check(CLI::ExistingDirectory);
    app.add_option("--preload", options.preload, "library or Go plug-in to load at start")->check(CLI::ExistingFile);
    app.add_flag("--log-go-plugins", options.logGoPlugins,
                 "log, for each Go call, the plug-in it ran against and the one it left current (debugging)");
    app.add_option("--load-copies", options.loadCopies,
                   "directory in which the host keeps its private copies of the files it loads (default: $TMPDIR "
                   "or /tmp)")
        ->check(CLI::ExistingDirectory);
    app.add_option("--max-message-bytes", options.maxMessageBytes, "largest request or response message")
        ->capture_default_str()
        ->check(CLI::Range(64, INT32_MAX));
    app.add_option("--max-concurrent-calls", options.maxConcurrentCalls, "calls carried out at once; more are refused")
        ->capture_default_str()
        ->check(CLI::Range(1, 1 << 20));
    app.add_option("--grace-seconds", options.graceSeconds, "time calls in flight get to finish on SIGTERM or SIGINT")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 3600.0));
    app.add_option("--deadline-skew-ms", options.deadlineSkewMs,
                   "how far a caller's clock may be behind this host's: a call is refused once the deadline the "
                   "caller sent, plus this, has passed")
        ->capture_default_str()
        ->check(CLI::Range(0, 3600 * 1000));
    app.add_option("--min-ping-interval-ms", options.minPingIntervalMs,
                   "shortest interval of a caller's keepalive pings; a caller pinging more often is disconnected")
        ->capture_default_str()
        ->check(CLI::Range(1, 3600 * 1000));
    app.add_option("--max-request-memory-bytes", options.maxRequestMemoryBytes,
                   "memory one request may cost while it is decoded and carried out (estimated); more is refused")
        ->capture_default_str()
        ->check(CLI::Range(int64_t{1} << 20, int64_t{1} << 40));
    app.add_option("--max-request-memory-factor", options.maxRequestMemoryFactor,
                   "memory one request may cost per byte of its message (any may cost 16 MiB); more is refused")
        ->capture_default_str()
        ->check(CLI::Range(1.0, 1e6));
    app.add_option("--max-memory-in-flight-bytes", options.maxMemoryInFlightBytes,
                   "memory all calls being carried out may cost together (estimated); more is refused")
        ->capture_default_str()
        ->check(CLI::Range(int64_t{1} << 20, int64_t{1} << 44));
    app.add_option("--max-health-watches", options.maxHealthWatches, "health Watch streams open at once; more are refused")
        ->capture_default_str()
        ->check(CLI::Range(0, 1 << 20));
    app.add_option("--metrics-max-connections", options.metricsMaxConnections,
                   "metrics connections open at once; a new one past it ends the oldest")
        ->capture_default_str()
        ->check(CLI::Range(1, 1 << 16));
    app.add_option("--metrics-request-timeout-ms", options.metricsRequestTimeoutMs,
                   "time a metrics connection gets for its whole request and answer")
        ->capture_default_str()
        ->check(CLI::Range(10, 600000));
    CLI11_PARSE(app, argc, argv);
    try {
        return QuorvelNS::Host::serve(options);
    } catch (const std::exception& error) {
        QuorvelNS::Host::LogLine(std::string("cannot start: ") + error.what());
        return 1;
    }
}
