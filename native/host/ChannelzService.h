#pragma once

#include "CallerCheck.h"
#include "QueuedCalls.h"
#include "grpc/channelz/v1/channelz.grpc.pb.h"

namespace QuorvelNS::Host {

// grpc.channelz.v1.Channelz from gRPC core's own channelz data, behind the token like
// reflection (gRPC's channelz plug-in would answer anyone).
class ChannelzService final {
public:
    ChannelzService(ReceivingQueue& queue, const CallerCheck& callers);

    // Registers the service with a server about to be built.
    void AddTo(grpc::ServerBuilder& builder) { builder.RegisterService(&service); }
    // Once the server is started.
    void Start();

private:
    using Generated = grpc::channelz::v1::Channelz::AsyncService;
    template <typename Request, typename Response>
    using Unary = UnaryMethod<Generated, Request, Response>;

    // The answer of `method`, from the channelz data that `query(request)` gives.
    template <typename Query>
    auto answering(const char* method, Query query) const {
        return [this, method, query](const grpc::ServerContext& context, const auto& request, auto& response) {
            return status(
                context, method, [&] { return query(request); }, response);
        };
    }
    template <typename Response, typename Query>
    grpc::Status status(const grpc::ServerContext& context, const char* method, Query query, Response& response) const;

    const CallerCheck& callers;
    Generated service;
    Unary<grpc::channelz::v1::GetTopChannelsRequest, grpc::channelz::v1::GetTopChannelsResponse> topChannels;
    Unary<grpc::channelz::v1::GetServersRequest, grpc::channelz::v1::GetServersResponse> servers;
    Unary<grpc::channelz::v1::GetServerRequest, grpc::channelz::v1::GetServerResponse> server;
    Unary<grpc::channelz::v1::GetServerSocketsRequest, grpc::channelz::v1::GetServerSocketsResponse> serverSockets;
    Unary<grpc::channelz::v1::GetChannelRequest, grpc::channelz::v1::GetChannelResponse> channel;
    Unary<grpc::channelz::v1::GetSubchannelRequest, grpc::channelz::v1::GetSubchannelResponse> subchannel;
    Unary<grpc::channelz::v1::GetSocketRequest, grpc::channelz::v1::GetSocketResponse> socket;
};

}  // namespace QuorvelNS::Host
