#pragma once

#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace QuorvelNS::Native {

// A caller's deadline as it travels with each remote call, in the metadata entry
// quorvel-deadline-ms: milliseconds since the Unix epoch, in decimal. gRPC's own timeout is
// relative and counts from when the host reads the call's headers, which a slow or congested
// link delays by seconds; the absolute time lets the host see that the caller has given up.
inline constexpr const char* callerDeadlineKey = "quorvel-deadline-ms";

inline std::string CallerDeadlineText(std::chrono::system_clock::time_point deadline) {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline.time_since_epoch()).count());
}

// The deadline of a quorvel-deadline-ms value; nothing unless it is 1 to 15 decimal digits
// (a time before the year 33658).
inline std::optional<std::chrono::system_clock::time_point> CallerDeadlineOfText(std::string_view text) {
    int64_t milliseconds = 0;
    if (text.empty() || text.size() > 15) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
    if (error != std::errc() || end != text.data() + text.size() || milliseconds < 0) {
        return std::nullopt;
    }
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(milliseconds));
}

}  // namespace QuorvelNS::Native
