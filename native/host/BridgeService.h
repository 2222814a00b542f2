#pragma once

#include <atomic>

#include "AllowList.h"
#include "CallerCheck.h"
#include "InMemoryRoute.h"
#include "quorvel/v1/bridge.grpc.pb.h"

namespace QuorvelNS::Host {

// quorvel.v1.Bridge/Send: checks the caller and the message, then carries the message out
// through the in-memory route, whatever connection type its header names (a host never
// forwards, so requests cannot loop).
class BridgeService final : public quorvel::v1::Bridge::Service {
public:
    BridgeService(Native::InMemoryRoute& route, const CallerCheck& callers, const AllowList& allowList,
                  int maxConcurrentCalls);

    grpc::Status Send(grpc::ServerContext* context, const quorvel::v1::SendRequest* request,
                      quorvel::v1::SendResponse* response) override;

private:
    grpc::Status carryOut(grpc::ServerContext& context, const std::string& message,
                          quorvel::v1::SendResponse& response);

    Native::InMemoryRoute& route;
    const CallerCheck& callers;
    const AllowList& allowList;
    const int maxConcurrentCalls;
    std::atomic<int> callsInFlight{0};
};

}  // namespace QuorvelNS::Host
