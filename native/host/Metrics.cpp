/*
 * Counts calls, refusals, bytes and durations in fixed arrays of atomics and renders them as
 * Prometheus text. CallLabels::Of reduces a message header to small indices, which CountCall and
 * ObserveDuration use to pick their counters. Render reads the same arrays through the same index
 * function and adds the gauges its caller passes in. No lock joins the counters, so a scrape
 * during a call may show one of them updated and another not yet.
 */
#include "Metrics.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "core/definitions/WireFormat.h"

namespace QuorvelNS::Host {

namespace {

// The position of a name is the index runtimeIndex returns, so the two change together. Render
// passes data() to %s, which needs the terminating zero that a view of a whole literal has behind
// it.
constexpr std::array<std::string_view, Metrics::runtimeCount> runtimeNames = {"cpp", "go", "other", "unknown"};
constexpr uint8_t otherRuntime = 2;
constexpr uint8_t unknownRuntime = 3;

constexpr std::array<std::string_view, Metrics::commandTypeCount> commandTypeNames = {
    "load_library", "invoke_static_method", "get_type", "other", "unknown"};
constexpr uint8_t otherCommandType = 3;
constexpr uint8_t unknownCommandType = 4;

constexpr std::array<std::string_view, Metrics::outcomeCount> outcomeNames = {"answered", "refused", "failed",
                                                                              "deadline", "cancelled"};
constexpr std::array<std::string_view, Metrics::refusalCount> refusalNames = {
    "token", "tls", "allow_list", "size", "concurrency", "deadline", "memory", "health_watch"};

// The bounds as whole nanoseconds, worked out at compile time so that ObserveDuration compares
// integers. Adding 0.5 rounds to nearest: a product that lands just below 250000 would otherwise
// be cut to 249999.
constexpr auto boundNanoseconds = [] {
    std::array<int64_t, Metrics::bucketBounds.size()> bounds{};
    for (size_t i = 0; i < bounds.size(); ++i) {
        bounds[i] = static_cast<int64_t>(Metrics::bucketBounds[i] * 1e9 + 0.5);
    }
    return bounds;
}();

// Byte values without a case share "other", so a caller cannot create new series or an index
// beyond the arrays.
uint8_t runtimeIndex(unsigned char runtime) {
    switch (runtime) {
        case QUORVEL_WIRE_RUNTIME_CPP: return 0;
        case QUORVEL_WIRE_RUNTIME_GO: return 1;
        default: return otherRuntime;
    }
}

uint8_t commandTypeIndex(unsigned char commandType) {
    switch (commandType) {
        case QUORVEL_WIRE_COMMAND_LOAD_LIBRARY: return 0;
        case QUORVEL_WIRE_COMMAND_INVOKE_STATIC_METHOD: return 1;
        case QUORVEL_WIRE_COMMAND_GET_TYPE: return 2;
        default: return otherCommandType;
    }
}

// Flattens three indices into one, with the outcome varying fastest. Go (1) with get_type (2) is
// row 1 * 5 + 2 = 7, so its counters start at 7 * outcomeCount.
size_t callIndex(CallLabels labels, Outcome outcome) {
    return (labels.runtime * Metrics::commandTypeCount + labels.commandType) * Metrics::outcomeCount +
           static_cast<size_t>(outcome);
}

// Relaxed order is enough because no other data is published through a counter; each addition is
// still atomic, so none is lost.
uint64_t load(const std::atomic<uint64_t>& counter) {
    return counter.load(std::memory_order_relaxed);
}

void add(std::atomic<uint64_t>& counter, uint64_t amount) {
    counter.fetch_add(amount, std::memory_order_relaxed);
}

// Appends to one string with printf formats; every line of the exposition is short.
class Text {
public:
    // Arguments must match the format as with printf, so a std::string has to be passed as
    // c_str().
    template <typename... Arguments>
    void Line(const char* format, Arguments... arguments) {
        char line[256];
        const int length = std::snprintf(line, sizeof line, format, arguments...);
        if (length < 0) {
            return;
        }
        // snprintf returns the length the whole line would have had, which may exceed the buffer.
        // The min cuts such a line to 255 characters, and the newline added afterwards still ends
        // it.
        text.append(line, std::min(static_cast<size_t>(length), sizeof line - 1));
        text.push_back('\n');
    }
    // `help` is written unescaped, so it must hold no backslash or newline.
    void Header(const char* name, const char* type, const char* help) {
        Line("# HELP %s %s", name, help);
        Line("# TYPE %s %s", name, type);
    }
    // Moves the text out, so it is the last call on a Text.
    std::string Take() { return std::move(text); }

private:
    std::string text;
};

// Wall-clock time rather than a steady clock, as the value is exported as a Unix timestamp.
double secondsSinceEpoch() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

CallLabels CallLabels::Of(std::string_view message) {
    // Both offsets lie within the header, so this one length check covers the two reads below.
    if (message.size() < QUORVEL_WIRE_HEADER_LENGTH) {
        return {unknownRuntime, unknownCommandType};
    }
    return {runtimeIndex(static_cast<unsigned char>(message[QUORVEL_WIRE_OFFSET_RUNTIME])),
            commandTypeIndex(static_cast<unsigned char>(message[QUORVEL_WIRE_OFFSET_COMMAND_TYPE]))};
}

Metrics::Metrics(std::string version) : version(std::move(version)), startTimeSeconds(secondsSinceEpoch()) {}

void Metrics::CountCall(CallLabels labels, Outcome outcome, size_t received, size_t sent) {
    add(calls[callIndex(labels, outcome)], 1);
    add(receivedBytes, received);
    add(sentBytes, sent);
}

// Adds to a single bucket; Render does the summing up.
void Metrics::ObserveDuration(CallLabels labels, std::chrono::nanoseconds duration) {
    size_t bucket = 0;
    // A duration equal to a bound stays in that bucket, as Prometheus's "le" requires. 3 ms is
    // 3000000 ns: it passes the bounds up to 2500000 and stops at 5000000, index 5. Above 10 s the
    // loop ends at index 16, the extra slot.
    while (bucket < boundNanoseconds.size() && duration.count() > boundNanoseconds[bucket]) {
        ++bucket;
    }
    add(durationBuckets[labels.runtime][bucket], 1);
    // A negative duration counts as 0 here; cast to unsigned it would add a huge number to the
    // sum.
    add(durationNanoseconds[labels.runtime], static_cast<uint64_t>(std::max<int64_t>(duration.count(), 0)));
}

void Metrics::CountRefusal(Refusal reason) {
    add(refusals[static_cast<size_t>(reason)], 1);
}

std::string Metrics::Render(const Gauges& gauges) const {
    Text text;
    text.Header("quorvel_host_calls_total", "counter",
                "Calls of quorvel.v1.Bridge/Send by the request's runtime and command type, and by outcome.");
    // Combinations still at zero are written too, so a series exists before its first call.
    for (uint8_t runtime = 0; runtime < runtimeCount; ++runtime) {
        for (uint8_t commandType = 0; commandType < commandTypeCount; ++commandType) {
            for (size_t outcome = 0; outcome < outcomeCount; ++outcome) {
                text.Line("quorvel_host_calls_total{runtime=\"%s\",command_type=\"%s\",outcome=\"%s\"} %" PRIu64,
                          runtimeNames[runtime].data(), commandTypeNames[commandType].data(),
                          outcomeNames[outcome].data(),
                          load(calls[callIndex({runtime, commandType}, static_cast<Outcome>(outcome))]));
            }
        }
    }
    text.Header("quorvel_host_refusals_total", "counter", "Calls and connections the host refused, by reason.");
    for (size_t reason = 0; reason < refusalCount; ++reason) {
        text.Line("quorvel_host_refusals_total{reason=\"%s\"} %" PRIu64, refusalNames[reason].data(),
                  load(refusals[reason]));
    }
    text.Header("quorvel_host_call_duration_seconds", "histogram",
                "Time the host took for each call it did not refuse, by the request's runtime.");
    for (size_t runtime = 0; runtime < runtimeCount; ++runtime) {
        const char* name = runtimeNames[runtime].data();
        uint64_t cumulative = 0;
        for (size_t bucket = 0; bucket < bucketBounds.size(); ++bucket) {
            // Prometheus buckets include all smaller ones, so stored counts of 2, 0 and 3 come out
            // as 2, 2 and 5.
            cumulative += load(durationBuckets[runtime][bucket]);
            text.Line("quorvel_host_call_duration_seconds_bucket{runtime=\"%s\",le=\"%g\"} %" PRIu64, name,
                      bucketBounds[bucket], cumulative);
        }
        cumulative += load(durationBuckets[runtime][bucketBounds.size()]);
        text.Line("quorvel_host_call_duration_seconds_bucket{runtime=\"%s\",le=\"+Inf\"} %" PRIu64, name, cumulative);
        text.Line("quorvel_host_call_duration_seconds_sum{runtime=\"%s\"} %.9f", name,
                  static_cast<double>(load(durationNanoseconds[runtime])) / 1e9);
        // Reuses the running total instead of a counter of its own, so the count equals the +Inf
        // bucket even while other threads add. The sum is read separately and may be slightly
        // ahead or behind.
        text.Line("quorvel_host_call_duration_seconds_count{runtime=\"%s\"} %" PRIu64, name, cumulative);
    }
    text.Header("quorvel_host_calls_in_flight", "gauge",
                "Calls of quorvel.v1.Bridge/Send being carried out or answered now.");
    text.Line("quorvel_host_calls_in_flight %d", gauges.callsInFlight);
    text.Header("quorvel_host_received_bytes_total", "counter", "Bytes of request messages received by Send.");
    text.Line("quorvel_host_received_bytes_total %" PRIu64, load(receivedBytes));
    text.Header("quorvel_host_sent_bytes_total", "counter", "Bytes of response messages sent by Send.");
    text.Line("quorvel_host_sent_bytes_total %" PRIu64, load(sentBytes));
    text.Header("quorvel_host_bridge_up", "gauge", "1 if the bridge answers its heartbeat, 0 if not.");
    text.Line("quorvel_host_bridge_up{runtime=\"cpp\"} %d", gauges.cppBridgeUp ? 1 : 0);
    text.Line("quorvel_host_bridge_up{runtime=\"go\"} %d", gauges.goBridgeUp ? 1 : 0);
    text.Header("quorvel_host_start_time_seconds", "gauge", "Start time of the host since the Unix epoch in seconds.");
    text.Line("quorvel_host_start_time_seconds %.3f", startTimeSeconds);
    text.Header("quorvel_host_build_info", "gauge", "Always 1; the version of the host in its label.");
    // The version goes into the label unescaped, so it must hold no quote, backslash or newline.
    text.Line("quorvel_host_build_info{version=\"%s\"} 1", version.c_str());
    return text.Take();
}

}  // namespace QuorvelNS::Host
