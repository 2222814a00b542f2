#pragma once

#include <string>
#include <vector>

#include "CallerCheck.h"
#include "QueuedCalls.h"
#include "grpc/reflection/v1/reflection.grpc.pb.h"
#include "grpc/reflection/v1alpha/reflection.grpc.pb.h"

namespace QuorvelNS::Host {

// Server reflection from the descriptors compiled into this program, so that stock tools
// (grpcurl) find the host's services without proto files. Unlike gRPC's own reflection
// plug-in, it asks for the token. Both protocol versions have the same messages, hence one
// template for the two generated services.
template <typename Generated>
class ReflectionService final {
public:
    using Request = typename Generated::Request;
    using Response = typename Generated::Response;

    ReflectionService(ReceivingQueue& queue, const CallerCheck& callers, std::vector<std::string> serviceNames);

    // Registers the service with a server about to be built.
    void AddTo(grpc::ServerBuilder& builder) { builder.RegisterService(&service); }
    // Once the server is started.
    void Start() { askForStream(); }

private:
    class Stream;

    void askForStream();
    Response answer(const Request& request) const;

    ReceivingQueue& queue;
    typename Generated::Service service;
    const CallerCheck& callers;
    const std::vector<std::string> serviceNames;
};

struct ReflectionV1 {
    using Service = grpc::reflection::v1::ServerReflection::AsyncService;
    using Request = grpc::reflection::v1::ServerReflectionRequest;
    using Response = grpc::reflection::v1::ServerReflectionResponse;
};

struct ReflectionV1Alpha {
    using Service = grpc::reflection::v1alpha::ServerReflection::AsyncService;
    using Request = grpc::reflection::v1alpha::ServerReflectionRequest;
    using Response = grpc::reflection::v1alpha::ServerReflectionResponse;
};

extern template class ReflectionService<ReflectionV1>;
extern template class ReflectionService<ReflectionV1Alpha>;

}  // namespace QuorvelNS::Host
