#pragma once

#include <string>
#include <vector>

#include "NativeErrors.h"
#include "core/definitions/WireFormat.h"

namespace QuorvelNS::Native {

// The outcome of one route: a response message (code > 0, its length), or an error code
// (<= 0, one of NativeError) with a text for the caller.
struct RouteAnswer {
    int code = 0;
    std::vector<unsigned char> response;
    std::string error;
};

inline RouteAnswer RouteFailure(int code, std::string text) {
    return RouteAnswer{code, {}, std::move(text)};
}

// Every route reads the header before anything else: a message shorter than it is refused alike.
inline bool HoldsHeader(const unsigned char* message, int length) {
    return message != nullptr && length >= QUORVEL_WIRE_HEADER_LENGTH;
}

inline constexpr const char* NoHeaderText = "a message needs at least the 11 header bytes";

inline RouteAnswer NoHeaderAnswer() {
    return RouteFailure(BadArguments, NoHeaderText);
}

}  // namespace QuorvelNS::Native
