#pragma once

namespace QuorvelNS::Native {

// The trailing metadata in which a host tells a caller which in-memory route code (-1 to -5)
// failed its request, beside FAILED_PRECONDITION: the caller answers with that same code.
constexpr const char* routeCodeMetadataKey = "quorvel-code";

}  // namespace QuorvelNS::Native
