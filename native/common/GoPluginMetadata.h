#pragma once

#include <string_view>

namespace QuorvelNS::Native {

// The gRPC metadata that carries a remote caller's current Go plug-in, so that a host keeps
// none. A caller's core sends it with every Go call: the path of the plug-in its process last
// opened on that destination, goPluginNone after a failed open, or an empty value before its
// first open (the host's own current plug-in, read but never replaced). A host answers in its
// trailing metadata, in the same form, with the plug-in current after a call that opened one
// or failed to. A call without it is a caller that keeps no plug-in of its own (an older core,
// a gRPC tool): it gets the host's own current plug-in, read and replaced.
// Binary ("-bin"), as a path may hold any byte but zero.
constexpr const char* goPluginMetadataKey = "quorvel-go-plugin-bin";
// No plug-in current; a path never holds a zero byte.
constexpr std::string_view goPluginNone{"\0", 1};

}  // namespace QuorvelNS::Native
