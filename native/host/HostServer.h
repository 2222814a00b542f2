#pragma once

#include "HostOptions.h"

namespace QuorvelNS::Host {

// The server's lifecycle: checks the settings, loads what --preload names, serves until
// SIGTERM or SIGINT, then gives calls in flight the grace period. Returns the exit code;
// throws std::runtime_error when the host cannot start.
int Serve(const HostOptions& options);

}  // namespace QuorvelNS::Host
