#include "SecurityPolicy.h"

#include <stdexcept>
#include <string>

#include "FileText.h"
#include "HostLog.h"
#include "Loopback.h"

namespace QuorvelNS::Host {

namespace {

// An empty key or certificate is as unusable as a missing one.
std::string readFile(const std::string& path, const char* what) {
    Native::FileText read = Native::ReadFileText(path);
    if (!read.Read() || read.text.empty()) {
        throw std::runtime_error(std::string("cannot read the ") + what + " " + path);
    }
    return std::move(read.text);
}

}  // namespace

void CheckSecurity(const HostOptions& options, bool hasToken) {
    if (options.tlsCert.empty() != options.tlsKey.empty()) {
        throw std::runtime_error("--tls-cert and --tls-key go together");
    }
    if (!options.clientCa.empty() && options.tlsCert.empty()) {
        throw std::runtime_error("--client-ca needs --tls-cert and --tls-key");
    }
    if (Native::IsLoopbackHost(Native::HostOfAddress(options.listen))) {
        return;
    }
    if (options.tlsCert.empty() || !hasToken) {
        if (!options.insecureNoAuth) {
            throw std::runtime_error("refusing to listen on " + options.listen +
                                     " without TLS and a token (--tls-cert, --tls-key, --token-file); "
                                     "--insecure-no-auth overrides");
        }
        LogLine("WARNING: listening on " + options.listen + " without TLS and a token (--insecure-no-auth)");
    }
}

std::shared_ptr<grpc::ServerCredentials> ServerCredentials(const HostOptions& options) {
    if (options.tlsCert.empty()) {
        return grpc::InsecureServerCredentials();
    }
    grpc::SslServerCredentialsOptions tls(options.clientCa.empty()
                                              ? GRPC_SSL_DONT_REQUEST_CLIENT_CERTIFICATE
                                              : GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
    if (!options.clientCa.empty()) {
        tls.pem_root_certs = readFile(options.clientCa, "client CA file");
    }
    tls.pem_key_cert_pairs.push_back(
        {readFile(options.tlsKey, "TLS key file"), readFile(options.tlsCert, "TLS certificate file")});
    return grpc::SslServerCredentials(tls);
}

}  // namespace QuorvelNS::Host
