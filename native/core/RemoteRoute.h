#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "RouteAnswer.h"
#include "QuorvelTransport.h"

namespace QuorvelNS::Native {

// Carries messages of connection type TCP through the remote transport library, opened on
// the first such message only: a process that never sends remote loads no gRPC and starts
// no threads. A transport that cannot be opened makes every remote request fail with
// CoreMisconfigured. Thread-safe; never throws.
class RemoteRoute {
public:
    explicit RemoteRoute(std::filesystem::path transportFile);

    // `options` (may be null) carries a call's own deadline and cancellation.
    RouteAnswer Send(const unsigned char* message, int length, const QuorvelTransportOptions* options = nullptr);

private:
    void open();

    std::filesystem::path transportFile;
    std::once_flag opening;
    QuorvelTransportSendFn send = nullptr;
    QuorvelTransportSendWithFn sendWith = nullptr;
    QuorvelTransportReleaseFn release = nullptr;
    std::string openError;
};

}  // namespace QuorvelNS::Native
