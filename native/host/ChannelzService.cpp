/*
 * Answers the seven channelz methods from the data gRPC core keeps about its own channels, servers
 * and sockets. Each method pairs a generated request function with a handler made by answering,
 * which binds the core query to the request's fields. All handlers end in status, which checks the
 * caller, runs the query and parses its JSON into the response.
 */
#include "ChannelzService.h"

#include <google/protobuf/util/json_util.h>
#include <grpc/grpc.h>
#include <grpc/support/alloc.h>

#include <algorithm>
#include <memory>

namespace QuorvelNS::Host {

// The handlers keep this object's address and reach callers through it, so both must outlive the
// calls. The member service is declared before the methods that take it, and so is built first.
// The method paths are handed to the caller check, which names them in its log line for a refused
// call.
ChannelzService::ChannelzService(ReceivingQueue& queue, const CallerCheck& callers)
    : callers(callers),
      topChannels(
          queue, service, &Generated::RequestGetTopChannels,
          answering("/grpc.channelz.v1.Channelz/GetTopChannels",
                    [](const auto& request) { return grpc_channelz_get_top_channels(request.start_channel_id()); })),
      servers(queue, service, &Generated::RequestGetServers,
              answering("/grpc.channelz.v1.Channelz/GetServers",
                        [](const auto& request) { return grpc_channelz_get_servers(request.start_server_id()); })),
      server(queue, service, &Generated::RequestGetServer,
             answering("/grpc.channelz.v1.Channelz/GetServer",
                       [](const auto& request) { return grpc_channelz_get_server(request.server_id()); })),
      serverSockets(queue, service, &Generated::RequestGetServerSockets,
                    answering("/grpc.channelz.v1.Channelz/GetServerSockets",
                              [](const auto& request) {
                                  // A negative max_results is passed on as 0: -5 becomes 0, while
                                  // 20 stays 20.
                                  return grpc_channelz_get_server_sockets(request.server_id(),
                                                                          request.start_socket_id(),
                                                                          std::max<int64_t>(request.max_results(), 0));
                              })),
      channel(queue, service, &Generated::RequestGetChannel,
              answering("/grpc.channelz.v1.Channelz/GetChannel",
                        [](const auto& request) { return grpc_channelz_get_channel(request.channel_id()); })),
      subchannel(queue, service, &Generated::RequestGetSubchannel,
                 answering("/grpc.channelz.v1.Channelz/GetSubchannel",
                           [](const auto& request) { return grpc_channelz_get_subchannel(request.subchannel_id()); })),
      socket(queue, service, &Generated::RequestGetSocket,
             answering("/grpc.channelz.v1.Channelz/GetSocket",
                       [](const auto& request) { return grpc_channelz_get_socket(request.socket_id()); })) {}

// Until its Start runs, a method is not set to receive calls, so a method added to the class needs
// its line here too.
void ChannelzService::Start() {
    topChannels.Start();
    servers.Start();
    server.Start();
    serverSockets.Start();
    channel.Start();
    subchannel.Start();
    socket.Start();
}

// gRPC core keeps the channelz data and gives it as JSON in the proto's JSON mapping; `query`
// returns that text (to be freed with gpr_free), or null for an unknown id.
template <typename Response, typename Query>
grpc::Status ChannelzService::status(const grpc::ServerContext& context, const char* method, Query query,
                                     Response& response) const {
    // The caller is checked before the query runs, so a refused call never touches the channelz
    // data.
    if (grpc::Status caller = callers.Check(context, method); !caller.ok()) {
        return caller;
    }
    // The text is freed on every return below, the failing ones included; a null result is not
    // passed to gpr_free.
    const std::unique_ptr<char, decltype(&gpr_free)> json(query(), &gpr_free);
    if (json == nullptr) {
        return grpc::Status(grpc::StatusCode::NOT_FOUND, "no such id");
    }
    google::protobuf::util::JsonParseOptions options;
    // Newer fields of gRPC core than of this proto are left out rather than failing the call.
    options.ignore_unknown_fields = true;
    const auto parsed = google::protobuf::util::JsonStringToMessage(json.get(), &response, options);
    // A failed parse may leave the response partly filled, so the error status is returned in
    // place of OK.
    if (!parsed.ok()) {
        return grpc::Status(grpc::StatusCode::INTERNAL, "unreadable channelz data: " + parsed.ToString());
    }
    return grpc::Status::OK;
}

}  // namespace QuorvelNS::Host
