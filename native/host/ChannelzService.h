/*
 * Declares the channelz service as a set of overrides that share one private template, which
 * checks the caller and converts gRPC core's JSON into the typed response. The service holds
 * nothing but a reference to that check, so concurrent calls share no changeable state of its own.
 */
#pragma once

#include "CallerCheck.h"
#include "grpc/channelz/v1/channelz.grpc.pb.h"

namespace QuorvelNS::Host {

// grpc.channelz.v1.Channelz from gRPC core's own channelz data, behind the token like
// reflection (gRPC's channelz plug-in would answer anyone).
class ChannelzService final : public grpc::channelz::v1::Channelz::Service {
public:
    explicit ChannelzService(const CallerCheck& callers);

    // Like the other overrides, this returns UNAUTHENTICATED without filling the response when the
    // token check refuses the caller.
    grpc::Status GetTopChannels(grpc::ServerContext* context, const grpc::channelz::v1::GetTopChannelsRequest* request,
                                grpc::channelz::v1::GetTopChannelsResponse* response) override;
    grpc::Status GetServers(grpc::ServerContext* context, const grpc::channelz::v1::GetServersRequest* request,
                            grpc::channelz::v1::GetServersResponse* response) override;
    grpc::Status GetServer(grpc::ServerContext* context, const grpc::channelz::v1::GetServerRequest* request,
                           grpc::channelz::v1::GetServerResponse* response) override;
    grpc::Status GetServerSockets(grpc::ServerContext* context,
                                  const grpc::channelz::v1::GetServerSocketsRequest* request,
                                  grpc::channelz::v1::GetServerSocketsResponse* response) override;
    grpc::Status GetChannel(grpc::ServerContext* context, const grpc::channelz::v1::GetChannelRequest* request,
                            grpc::channelz::v1::GetChannelResponse* response) override;
    grpc::Status GetSubchannel(grpc::ServerContext* context, const grpc::channelz::v1::GetSubchannelRequest* request,
                               grpc::channelz::v1::GetSubchannelResponse* response) override;
    grpc::Status GetSocket(grpc::ServerContext* context, const grpc::channelz::v1::GetSocketRequest* request,
                           grpc::channelz::v1::GetSocketResponse* response) override;

private:
    // Can be defined in the .cpp file because it is private and the overrides there are what
    // instantiate it. Query is a callable without arguments that returns the JSON text.
    template <typename Response, typename Query>
    grpc::Status answer(const grpc::ServerContext& context, const char* method, Query query, Response& response) const;

    // Not owned: the CallerCheck must outlive this service.
    const CallerCheck& callers;
};

}  // namespace QuorvelNS::Host
