#include "GrpcLog.h"

#include <grpc/support/log.h>

#include <atomic>
#include <string>

#include "HostLog.h"

namespace QuorvelNS::Host {

namespace {

std::atomic<Metrics*> counting{nullptr};

// gRPC's TLS layer logs this, at error level, for every handshake it fails on the server: a
// client of another CA, no or an untrusted client certificate, plaintext to a TLS port.
constexpr std::string_view failedHandshake = "Handshake failed";

void logGrpcLine(gpr_log_func_args* line) {
    const std::string_view message = line->message != nullptr ? line->message : "";
    if (message.find(failedHandshake) != std::string_view::npos) {
        if (Metrics* metrics = counting.load()) {
            metrics->CountRefusal(Refusal::Tls);
        }
        // gRPC does not say which peer it was.
        LogLine("refused a connection: TLS handshake failed: " + std::string(message));
        return;
    }
    LogLine("gRPC " + std::string(gpr_log_severity_string(line->severity)) + " " + line->file + ":" +
            std::to_string(line->line) + ": " + std::string(message));
}

}  // namespace

GrpcLogRoute::GrpcLogRoute(Metrics& metrics) {
    counting = &metrics;
    gpr_set_log_function(&logGrpcLine);
}

GrpcLogRoute::~GrpcLogRoute() {
    counting = nullptr;
}

}  // namespace QuorvelNS::Host
