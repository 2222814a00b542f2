#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>

#include "HostOptions.h"

namespace QuorvelNS::Host {

// What may listen where: without TLS and a token only on loopback, unless --insecure-no-auth
// says otherwise. Refuses settings that would leave the host open or half configured, before
// anything binds; throws std::runtime_error naming the options at fault.
void CheckSecurity(const HostOptions& options, bool hasToken);

// The server's credentials: TLS from --tls-cert and --tls-key (client certificates required
// with --client-ca), or none. Throws std::runtime_error when a file cannot be read.
std::shared_ptr<grpc::ServerCredentials> ServerCredentials(const HostOptions& options);

}  // namespace QuorvelNS::Host
