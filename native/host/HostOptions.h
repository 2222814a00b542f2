#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace QuorvelNS::Host {

// quorvel-host's command line, with its defaults.
struct HostOptions {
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

// Adds every option, with its range or file check, to `app`.
void AddHostOptions(CLI::App& app, HostOptions& options);

// The port of ADDRESS:PORT or [IPv6]:PORT; throws std::runtime_error when it has none.
int PortOfListen(const std::string& listen);

}  // namespace QuorvelNS::Host
