// quorvel-host against TLS attacks: each peer below is refused during the handshake, nothing
// is carried out for it, the refusal is counted with reason="tls", and the host goes on
// serving a trusted client.
#include <gtest/gtest.h>

#include <thread>

#include "AttackSupport.h"
#include "core/definitions/WireFormat.h"

namespace QuorvelHostTest {
namespace {

namespace fs = std::filesystem;
using grpc::StatusCode;

constexpr unsigned char cpp = QUORVEL_WIRE_RUNTIME_CPP;

// The count of TLS refusals once it has reached at least `atLeast` (gRPC logs the failed
// handshake a moment after the client sees it), or what it is after 5 s.
double TlsRefusals(int metricsPort, double atLeast) {
    const auto giveUp = std::chrono::steady_clock::now() + 5s;
    double count = 0;
    do {
        const Scrape scrape = ParseMetrics(GetMetricsPage(metricsPort));
        count = scrape.contains(RefusalSeries("tls")) ? scrape.at(RefusalSeries("tls")) : -1;
        if (count >= atLeast) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < giveUp);
    return count;
}

TEST(HostAttackTls, RefusesEachBadPeerCountsItAndServesTrustedClients) {
    const AttackFiles files;
    const fs::path tls = files.Directory() / "tls";
    const CommandResult made = RunCommand(std::string(QUORVEL_HOST_TLS_SCRIPT) + " " + tls.string(), 60);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const auto pem = [&](const std::string& name) { return (tls / (name + ".pem")).string(); };
    const auto key = [&](const std::string& name) { return (tls / (name + ".key")).string(); };
    const auto serving = [&](const std::string& certificate) {
        return std::vector<std::string>{"--tls-cert", pem(certificate), "--tls-key", key(certificate)};
    };
    auto mutual = serving("server");
    mutual.insert(mutual.end(), {"--client-ca", pem("ca")});

    struct Case {
        const char* name;
        std::vector<std::string> host;
        std::shared_ptr<grpc::ChannelCredentials> client;
    } cases[] = {
        {"a server certificate for another name", serving("other-name-server"), TlsCredentials(pem("ca"))},
        {"an expired server certificate", serving("expired-server"), TlsCredentials(pem("ca"))},
        {"a client certificate of another CA under --client-ca", mutual,
         TlsCredentials(pem("ca"), pem("other-ca"), key("other-ca"))},
        {"an expired client certificate under --client-ca", mutual,
         TlsCredentials(pem("ca"), pem("expired-client"), key("expired-client"))},
        {"a plaintext client to a TLS port", serving("server"), grpc::InsecureChannelCredentials()},
    };
    for (const Case& attack : cases) {
        SCOPED_TRACE(attack.name);
        const auto host = files.StartHost(attack.host);
        const int metricsPort = MetricsPort(*host);
        const HostClient client(host->Address(), attackToken, attack.client);
        EXPECT_EQ(client.Send(LoadLibrary(cpp, files.Marker()), 5s).status.error_code(), StatusCode::UNAVAILABLE);
        EXPECT_GE(TlsRefusals(metricsPort, 1), 1) << host->Log();
        EXPECT_FALSE(fs::exists(files.Directory() / "marker"));
        EXPECT_NE(host->Log().find("refused a connection: TLS handshake failed"), std::string::npos) << host->Log();
        EXPECT_EQ(host->WaitForExit(0ms), -1) << host->Log();
    }

    // The mutual TLS host still serves a client with a certificate of its CA.
    const auto host = files.StartHost(mutual);
    const HostClient trusted(host->Address(), attackToken, TlsCredentials(pem("ca"), pem("client"), key("client")));
    const CallResult answered = trusted.Send(LoadLibrary(cpp, files.Marker()));
    EXPECT_TRUE(answered.status.ok()) << answered.status.error_message();
    EXPECT_EQ(TlsRefusals(MetricsPort(*host), 0), 0);
}

}  // namespace
}  // namespace QuorvelHostTest
