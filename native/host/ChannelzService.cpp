#include "ChannelzService.h"

#include <google/protobuf/util/json_util.h>
#include <grpc/grpc.h>
#include <grpc/support/alloc.h>

#include <algorithm>
#include <memory>

namespace QuorvelNS::Host {

namespace channelz = grpc::channelz::v1;

ChannelzService::ChannelzService(const CallerCheck& callers) : callers(callers) {}

// gRPC core keeps the channelz data and gives it as JSON in the proto's JSON mapping; `query`
// returns that text (to be freed with gpr_free), or null for an unknown id.
template <typename Response, typename Query>
grpc::ServerUnaryReactor* ChannelzService::answer(grpc::CallbackServerContext& context, const char* method, Query query,
                                                  Response& response) const {
    grpc::ServerUnaryReactor* reactor = context.DefaultReactor();
    reactor->Finish(status(context, method, query, response));
    return reactor;
}

template <typename Response, typename Query>
grpc::Status ChannelzService::status(const grpc::CallbackServerContext& context, const char* method, Query query,
                                     Response& response) const {
    if (grpc::Status caller = callers.Check(context, method); !caller.ok()) {
        return caller;
    }
    const std::unique_ptr<char, decltype(&gpr_free)> json(query(), &gpr_free);
    if (json == nullptr) {
        return grpc::Status(grpc::StatusCode::NOT_FOUND, "no such id");
    }
    google::protobuf::util::JsonParseOptions options;
    // Newer fields of gRPC core than of this proto are left out rather than failing the call.
    options.ignore_unknown_fields = true;
    const auto parsed = google::protobuf::util::JsonStringToMessage(json.get(), &response, options);
    if (!parsed.ok()) {
        return grpc::Status(grpc::StatusCode::INTERNAL, "unreadable channelz data: " + parsed.ToString());
    }
    return grpc::Status::OK;
}

grpc::ServerUnaryReactor* ChannelzService::GetTopChannels(grpc::CallbackServerContext* context,
                                                          const channelz::GetTopChannelsRequest* request,
                                                          channelz::GetTopChannelsResponse* response) {
    return answer(
        *context, "/grpc.channelz.v1.Channelz/GetTopChannels",
        [&] { return grpc_channelz_get_top_channels(request->start_channel_id()); }, *response);
}

grpc::ServerUnaryReactor* ChannelzService::GetServers(grpc::CallbackServerContext* context,
                                                      const channelz::GetServersRequest* request,
                                                      channelz::GetServersResponse* response) {
    return answer(
        *context, "/grpc.channelz.v1.Channelz/GetServers",
        [&] { return grpc_channelz_get_servers(request->start_server_id()); }, *response);
}

grpc::ServerUnaryReactor* ChannelzService::GetServer(grpc::CallbackServerContext* context,
                                                     const channelz::GetServerRequest* request,
                                                     channelz::GetServerResponse* response) {
    return answer(
        *context, "/grpc.channelz.v1.Channelz/GetServer",
        [&] { return grpc_channelz_get_server(request->server_id()); }, *response);
}

grpc::ServerUnaryReactor* ChannelzService::GetServerSockets(grpc::CallbackServerContext* context,
                                                            const channelz::GetServerSocketsRequest* request,
                                                            channelz::GetServerSocketsResponse* response) {
    return answer(
        *context, "/grpc.channelz.v1.Channelz/GetServerSockets",
        [&] {
            return grpc_channelz_get_server_sockets(request->server_id(), request->start_socket_id(),
                                                    std::max<int64_t>(request->max_results(), 0));
        },
        *response);
}

grpc::ServerUnaryReactor* ChannelzService::GetChannel(grpc::CallbackServerContext* context,
                                                      const channelz::GetChannelRequest* request,
                                                      channelz::GetChannelResponse* response) {
    return answer(
        *context, "/grpc.channelz.v1.Channelz/GetChannel",
        [&] { return grpc_channelz_get_channel(request->channel_id()); }, *response);
}

grpc::ServerUnaryReactor* ChannelzService::GetSubchannel(grpc::CallbackServerContext* context,
                                                         const channelz::GetSubchannelRequest* request,
                                                         channelz::GetSubchannelResponse* response) {
    return answer(
        *context, "/grpc.channelz.v1.Channelz/GetSubchannel",
        [&] { return grpc_channelz_get_subchannel(request->subchannel_id()); }, *response);
}

grpc::ServerUnaryReactor* ChannelzService::GetSocket(grpc::CallbackServerContext* context,
                                                     const channelz::GetSocketRequest* request,
                                                     channelz::GetSocketResponse* response) {
    return answer(
        *context, "/grpc.channelz.v1.Channelz/GetSocket",
        [&] { return grpc_channelz_get_socket(request->socket_id()); }, *response);
}

}  // namespace QuorvelNS::Host
