#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace QuorvelNS::Host {

// How a call of quorvel.v1.Bridge/Send ended.
enum class Outcome : uint8_t { Answered, Refused, Failed, Deadline };

// Why the host refused a call or a connection.
enum class Refusal : uint8_t { Token, Tls, AllowList, Size, Concurrency, Deadline };

// A request's runtime and command type as label indices. Whatever a caller sends maps onto
// a few fixed values, so the number of series stays bounded.
struct CallLabels {
    uint8_t runtime;
    uint8_t commandType;

    // From the message header; a message too short for one is "unknown" in both.
    static CallLabels Of(std::string_view message);
};

// What is read at scrape time rather than counted.
struct Gauges {
    int callsInFlight = 0;
    bool cppBridgeUp = false;
    bool goBridgeUp = false;
};

// The host's counters and their text in the Prometheus exposition format. Counting takes
// relaxed atomic additions only (no lock, no allocation), as it runs on every call.
class Metrics {
public:
    static constexpr size_t runtimeCount = 4;
    static constexpr size_t commandTypeCount = 5;
    static constexpr size_t outcomeCount = 4;
    static constexpr size_t refusalCount = 6;
    // Upper bounds of the duration buckets in seconds, from a loopback round trip to a slow load.
    static constexpr std::array<double, 16> bucketBounds = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                            0.05,   0.1,     0.25,   0.5,   1,      2.5,   5,    10};

    explicit Metrics(std::string version);

    void CountCall(CallLabels labels, Outcome outcome, size_t receivedBytes, size_t sentBytes);
    void ObserveDuration(CallLabels labels, std::chrono::nanoseconds duration);
    void CountRefusal(Refusal reason);

    std::string Render(const Gauges& gauges) const;

private:
    using Counter = std::atomic<uint64_t>;

    const std::string version;
    const double startTimeSeconds;
    std::array<Counter, runtimeCount * commandTypeCount * outcomeCount> calls{};
    // Per runtime: one count per bucket (not cumulative) and one above the last bound.
    std::array<std::array<Counter, bucketBounds.size() + 1>, runtimeCount> durationBuckets{};
    std::array<Counter, runtimeCount> durationNanoseconds{};
    std::array<Counter, refusalCount> refusals{};
    Counter receivedBytes{0};
    Counter sentBytes{0};
};

}  // namespace QuorvelNS::Host
