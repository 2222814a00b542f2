#pragma once

#include <string_view>

namespace QuorvelNS::Host {

// Writes "quorvel-host: <line>" to standard error as one write, so that lines from
// concurrent calls never interleave. Callers never pass a token or a payload.
void LogLine(std::string_view line);

}  // namespace QuorvelNS::Host
