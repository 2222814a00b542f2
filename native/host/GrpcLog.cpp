#include "GrpcLog.h"

#include <grpc/support/log.h>
#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "HostLog.h"

namespace QuorvelNS::Host {

namespace {

std::atomic<Metrics*> counting{nullptr};
// The least severity written to the host's log: GRPC_VERBOSITY's, errors by default.
std::atomic<int> shownSeverity{GPR_LOG_SEVERITY_ERROR};

// What gRPC's server says of a connection it could not take over TLS. "Handshaking failed"
// comes at debug level, once for every connection whose handshake failed, whichever side gave
// up: plaintext to a TLS port, a client certificate of another CA, expired or none under
// --client-ca, a client that hung up on the host's certificate (expired, another CA). A client
// that asked for a name the certificate does not carry finishes the handshake and hangs up
// after it, unseen: the server's word for it is that the name did not match.
constexpr std::string_view failedConnection = "Handshaking failed";
constexpr std::string_view otherName = "No match found for server name";
// gRPC's TLS layer says this, at error level, when the handshake failed with a reason it knows.
constexpr std::string_view failedHandshake = "Handshake failed";

int severityOf(const char* verbosity) {
    if (verbosity == nullptr) {
        return GPR_LOG_SEVERITY_ERROR;
    }
    if (strcasecmp(verbosity, "DEBUG") == 0) {
        return GPR_LOG_SEVERITY_DEBUG;
    }
    if (strcasecmp(verbosity, "INFO") == 0) {
        return GPR_LOG_SEVERITY_INFO;
    }
    return strcasecmp(verbosity, "NONE") == 0 ? GPR_LOG_SEVERITY_ERROR + 1 : GPR_LOG_SEVERITY_ERROR;
}

void logGrpcLine(gpr_log_func_args* line) {
    const std::string_view message = line->message != nullptr ? line->message : "";
    if (message.starts_with(failedConnection) || message.starts_with(otherName)) {
        if (Metrics* metrics = counting.load()) {
            metrics->CountRefusal(Refusal::Tls);
        }
        // gRPC does not say which peer it was.
        LogLine("refused a connection: TLS handshake failed: " + std::string(message));
        return;
    }
    if (static_cast<int>(line->severity) < shownSeverity.load(std::memory_order_relaxed)) {
        return;
    }
    if (message.find(failedHandshake) != std::string_view::npos) {
        LogLine("TLS handshake failed: " + std::string(message));
        return;
    }
    LogLine("gRPC " + std::string(gpr_log_severity_string(line->severity)) + " " + line->file + ":" +
            std::to_string(line->line) + ": " + std::string(message));
}

}  // namespace

GrpcLogRoute::GrpcLogRoute(Metrics& metrics) {
    counting = &metrics;
    shownSeverity = severityOf(std::getenv("GRPC_VERBOSITY"));
    gpr_set_log_function(&logGrpcLine);
    // Failed connections are told at debug level only: gRPC hands every level over, and the
    // host writes out what GRPC_VERBOSITY asks for. Set before gRPC starts, which would
    // otherwise take GRPC_VERBOSITY itself.
    gpr_set_log_verbosity(GPR_LOG_SEVERITY_DEBUG);
}

GrpcLogRoute::~GrpcLogRoute() {
    counting = nullptr;
}

}  // namespace QuorvelNS::Host
