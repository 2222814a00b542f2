/*
 * Turns the command line into the HostOptions that Serve runs on. AddHostOptions binds options to
 * fields by reference, so values arrive only when the caller parses `app`, and a field whose
 * option is absent keeps its default. Ranges and file checks look at one value at a time; Serve
 * hands the whole struct to CheckSecurity. PortOfListen is applied later, to an address the parser
 * took as plain text.
 */
#include "HostOptions.h"

#include <stdexcept>

namespace QuorvelNS::Host {

// `options` must outlive the parse, as `app` keeps references to its fields. It must also hold its
// defaults on entry: capture_default_str copies the current value into the help text at that
// moment.
void AddHostOptions(CLI::App& app, HostOptions& options) {
    app.add_option("--listen", options.listen, "ADDRESS:PORT to listen on (port 0: any free port, logged)")->required();
    // Left empty, this makes Serve start no metrics server.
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
    // The limit may be as high as INT32_MAX, so Serve widens it to 64 bits before adding its
    // margin, then clamps the sum to int.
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
    // The shift is done on int64_t because 1 << 40 does not fit an int. The memory defaults fit
    // together: the largest default message, 4 MiB, times the factor 64 gives 256 MiB, exactly
    // this limit, and the 1 GiB for all calls holds four such requests.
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
    app.add_option("--max-health-watches", options.maxHealthWatches,
                   "health Watch streams open at once; more are refused")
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
}

// Splits at the last colon, since an IPv6 address has colons of its own: "[::1]:8080" gives 8080,
// while "[::1]" leaves "1]", which is not all digits, and throws. Port 0 passes.
int PortOfListen(const std::string& listen) {
    const auto colon = listen.rfind(':');
    try {
        if (colon != std::string::npos && listen.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
            // stoi throws on the empty text of "host:" and on a number beyond int; the catch sends
            // both to the error below. 70000 converts but fails the range test and ends there too.
            const int port = std::stoi(listen.substr(colon + 1));
            if (port <= 65535) {
                return port;
            }
        }
    } catch (const std::exception&) {
    }
    throw std::runtime_error("no port in " + listen + " (ADDRESS:PORT)");
}

}  // namespace QuorvelNS::Host
