#include "RequestMemory.h"

#include <algorithm>

#include "core/protocol/WireReader.h"

namespace QuorvelNS::Host {

namespace {

using Cpp::Core::Protocol::WireElement;
using Cpp::Core::Protocol::WireReader;
using Cpp::Core::Protocol::WireStatus;

// Peak growth of the host per element while a bridge decodes and carries a message out, the
// larger of the C++ and the Go bridge, rounded up (measured: native/REFERENCE.md, "Memory per
// request").
constexpr int64_t bytesPerCommand = 1024;
constexpr int64_t bytesPerValue = 96;
// Per byte of a string's text: its copy in the decoded command and in an answer that returns it.
constexpr int64_t bytesPerStringByte = 2;
// The message itself and its copies on the way in and out, whatever it holds.
constexpr int64_t bytesPerMessageByte = 4;
// What any request may cost, whatever its size: the bound per byte is for larger ones.
constexpr int64_t alwaysAllowedBytes = 16 << 20;

}  // namespace

int64_t EstimatedRequestMemory(std::span<const unsigned char> message) {
    int64_t cost = static_cast<int64_t>(message.size()) * bytesPerMessageByte + bytesPerCommand;
    WireReader reader(message);
    if (reader.CheckHeader() != WireStatus::Ok) {
        return cost;
    }
    WireElement element;
    while (reader.Next(element) == WireStatus::Ok) {
        if (element.tag == QUORVEL_WIRE_TAG_COMMAND) {
            cost += bytesPerCommand;
        } else {
            cost += bytesPerValue;
            if (element.tag == QUORVEL_WIRE_TAG_STRING) {
                cost += static_cast<int64_t>(element.length) * bytesPerStringByte;
            }
        }
    }
    return cost;
}

RequestMemoryBudget::Reservation::Reservation(RequestMemoryBudget& budget, std::span<const unsigned char> message)
    : budget(budget) {
    const int64_t cost = EstimatedRequestMemory(message);
    const auto perByteBound = static_cast<int64_t>(budget.limits.maxFactor * static_cast<double>(message.size()));
    const std::string estimate = "the message of " + std::to_string(message.size()) + " bytes would cost about " +
                                 std::to_string(cost) + " bytes of memory, ";
    if (cost > budget.limits.maxBytes) {
        refusal = estimate + "over --max-request-memory-bytes " + std::to_string(budget.limits.maxBytes);
        return;
    }
    if (cost > std::max(perByteBound, alwaysAllowedBytes)) {
        refusal = estimate + "over --max-request-memory-factor " + std::to_string(budget.limits.maxFactor) +
                  " times its size";
        return;
    }
    const int64_t total = budget.inFlight.fetch_add(cost) + cost;
    if (total > budget.limits.maxBytesInFlight) {
        budget.inFlight.fetch_sub(cost);
        refusal = estimate + "and the calls in flight would pass --max-memory-in-flight-bytes " +
                  std::to_string(budget.limits.maxBytesInFlight);
        return;
    }
    reserved = cost;
}

RequestMemoryBudget::Reservation::~Reservation() {
    budget.inFlight.fetch_sub(reserved);
}

}  // namespace QuorvelNS::Host
