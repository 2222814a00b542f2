#pragma once

#include <string>

#include "InMemoryRoute.h"

namespace QuorvelNS::Host {

// Loads a library or plug-in at start, as a LoadLibrary request of `loadPath` (the host's copy
// of `path`) to the bridge that opens it: a Go plug-in to the Go bridge, any other library to
// the C++ bridge. Throws std::runtime_error naming the file and the reason when it fails.
void Preload(Native::InMemoryRoute& route, const std::string& path, const std::string& loadPath);

}  // namespace QuorvelNS::Host
