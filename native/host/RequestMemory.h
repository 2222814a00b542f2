#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace QuorvelNS::Host {

struct RequestMemoryLimits {
    int64_t maxBytes;          // what one request may cost, whatever its size
    double maxFactor;          // what one request may cost per byte of its message
    int64_t maxBytesInFlight;  // what all calls being carried out may cost together
};

// What carrying a message out costs the host in memory, estimated from its elements before
// anything is decoded: the bridges turn each element into objects several times its size on
// the wire (an empty nested command of 7 bytes costs the C++ bridge about 0.8 KiB).
// The figures per element were measured on the real bridges (native/REFERENCE.md).
int64_t EstimatedRequestMemory(std::span<const unsigned char> message);

// Reserves the estimate of each call being carried out, so that the calls in flight together
// stay under their bound. Thread-safe.
class RequestMemoryBudget {
public:
    explicit RequestMemoryBudget(RequestMemoryLimits limits) : limits(limits) {}

    // A reservation held for the call's lifetime; Refusal() is empty when it was granted.
    class Reservation {
    public:
        Reservation(RequestMemoryBudget& budget, std::span<const unsigned char> message);
        ~Reservation();
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;

        const std::string& Refusal() const { return refusal; }

    private:
        RequestMemoryBudget& budget;
        int64_t reserved = 0;
        std::string refusal;
    };

private:
    const RequestMemoryLimits limits;
    std::atomic<int64_t> inFlight{0};
};

}  // namespace QuorvelNS::Host
