#pragma once

namespace QuorvelNS::Native {

// The gRPC metadata that carries a remote caller's current Go plug-in, so that a host keeps
// none: a caller sends the path of the plug-in its process last opened on that destination
// ("" when its last open failed; nothing before its first) with every Go call, and the host
// answers in its trailing metadata with the plug-in current after a call that opened one.
// Binary ("-bin"), as a path may hold any byte but zero.
constexpr const char* goPluginMetadataKey = "quorvel-go-plugin-bin";

}  // namespace QuorvelNS::Native
