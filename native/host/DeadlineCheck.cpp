/*
 * Tells whether a call's time is already up, first by gRPC's own deadline, then by the one the
 * caller sent as metadata. The result is the refusal text, empty when the call may start.
 */
#include "DeadlineCheck.h"

#include "CallerDeadline.h"

namespace QuorvelNS::Host {

namespace {

long long millisecondsBetween(std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

}  // namespace

std::string DeadlineCheck::Refusal(const grpc::ServerContextBase& context) const {
    const auto now = std::chrono::system_clock::now();
    // A call without a gRPC deadline has one in the far future, and so passes.
    if (context.deadline() <= now) {
        return "the call's deadline passed " + std::to_string(millisecondsBetween(context.deadline(), now)) +
               " ms ago";
    }
    const auto& metadata = context.client_metadata();
    const auto found = metadata.find(Native::callerDeadlineKey);
    if (found == metadata.end()) {
        return "";
    }
    const auto deadline = Native::CallerDeadlineOfText(std::string_view(found->second.data(), found->second.size()));
    // A value that cannot be read refuses the call, while an absent one lets it pass.
    if (!deadline) {
        return std::string("unreadable ") + Native::callerDeadlineKey + " (milliseconds since the Unix epoch)";
    }
    // With a deadline at 10000 ms and a tolerance of 500, the call passes at 10499 and is refused
    // at 10500, as 500 ms late.
    if (*deadline + skewTolerance <= now) {
        return "the caller's deadline passed " + std::to_string(millisecondsBetween(*deadline, now)) +
               " ms ago (--deadline-skew-ms " + std::to_string(skewTolerance.count()) + ")";
    }
    return "";
}

}  // namespace QuorvelNS::Host
