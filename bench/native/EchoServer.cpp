// quorvel-bench-echo-server: the floor the host is measured against, an empty
// quorvel.v1.Bridge/Send on gRPC's synchronous server with its defaults, as a plain gRPC
// service would be written. It answers every call with the request's message and reads
// nothing else (no token, no limits).
//   quorvel-bench-echo-server
// Prints "listening on 127.0.0.1:<port>" and serves until it is killed (SIGTERM).
#include <grpcpp/grpcpp.h>

#include <iostream>

#include "quorvel/v1/bridge.grpc.pb.h"

namespace {

class EchoService final : public quorvel::v1::Bridge::Service {
public:
    grpc::Status Send(grpc::ServerContext*, const quorvel::v1::SendRequest* request,
                      quorvel::v1::SendResponse* response) override {
        response->set_message(request->message());
        return grpc::Status::OK;
    }
};

}  // namespace

int main() {
    EchoService service;
    grpc::ServerBuilder builder;
    int port = 0;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    builder.RegisterService(&service);
    const std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    if (server == nullptr || port == 0) {
        std::cerr << "quorvel-bench-echo-server: cannot listen on 127.0.0.1\n";
        return 1;
    }
    std::cout << "listening on 127.0.0.1:" << port << std::endl;
    server->Wait();
    return 0;
}
