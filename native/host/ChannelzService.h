#pragma once

#include "CallerCheck.h"
#include "grpc/channelz/v1/channelz.grpc.pb.h"

namespace QuorvelNS::Host {

// grpc.channelz.v1.Channelz from gRPC core's own channelz data, behind the token like
// reflection (gRPC's channelz plug-in would answer anyone).
class ChannelzService final : public grpc::channelz::v1::Channelz::CallbackService {
public:
    explicit ChannelzService(const CallerCheck& callers);

    grpc::ServerUnaryReactor* GetTopChannels(grpc::CallbackServerContext* context,
                                             const grpc::channelz::v1::GetTopChannelsRequest* request,
                                             grpc::channelz::v1::GetTopChannelsResponse* response) override;
    grpc::ServerUnaryReactor* GetServers(grpc::CallbackServerContext* context,
                                         const grpc::channelz::v1::GetServersRequest* request,
                                         grpc::channelz::v1::GetServersResponse* response) override;
    grpc::ServerUnaryReactor* GetServer(grpc::CallbackServerContext* context,
                                        const grpc::channelz::v1::GetServerRequest* request,
                                        grpc::channelz::v1::GetServerResponse* response) override;
    grpc::ServerUnaryReactor* GetServerSockets(grpc::CallbackServerContext* context,
                                               const grpc::channelz::v1::GetServerSocketsRequest* request,
                                               grpc::channelz::v1::GetServerSocketsResponse* response) override;
    grpc::ServerUnaryReactor* GetChannel(grpc::CallbackServerContext* context,
                                         const grpc::channelz::v1::GetChannelRequest* request,
                                         grpc::channelz::v1::GetChannelResponse* response) override;
    grpc::ServerUnaryReactor* GetSubchannel(grpc::CallbackServerContext* context,
                                            const grpc::channelz::v1::GetSubchannelRequest* request,
                                            grpc::channelz::v1::GetSubchannelResponse* response) override;
    grpc::ServerUnaryReactor* GetSocket(grpc::CallbackServerContext* context,
                                        const grpc::channelz::v1::GetSocketRequest* request,
                                        grpc::channelz::v1::GetSocketResponse* response) override;

private:
    template <typename Response, typename Query>
    grpc::ServerUnaryReactor* answer(grpc::CallbackServerContext& context, const char* method, Query query,
                                     Response& response) const;
    template <typename Response, typename Query>
    grpc::Status status(const grpc::CallbackServerContext& context, const char* method, Query query,
                        Response& response) const;

    const CallerCheck& callers;
};

}  // namespace QuorvelNS::Host
