// The transport's gRPC client against the test server, in one process: answers, the token,
// every refusal and failure mapped to its code, deadlines, no listener, TLS.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "FixtureBridgeServer.h"
#include "NativeCoreLibrary.h"
#include "RemoteClient.h"

using QuorvelNS::Native::ClientConfig;
using QuorvelNS::Native::RemoteClient;
using QuorvelNS::Native::RouteAnswer;

namespace {

// Binary mode keeps the file's bytes as they are. A missing file is recorded as a failure, but the
// test goes on with an empty string.
std::string certificate(const std::string& name) {
    std::ifstream in(std::string(QUORVEL_TEST_CERTIFICATES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << "no " << name << " (made by the test native.certificates)";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Tests that expect success compare the answer with this request itself, so the library name is
// mere payload.
Bytes requestTo(int port) {
    return Request(cppRuntime, loadLibrary, "libm.so.6", Loopback(static_cast<uint16_t>(port)));
}

RouteAnswer send(RemoteClient& client, const Bytes& message) {
    return client.Send(message.data(), static_cast<int>(message.size()));
}

}  // namespace

TEST(Transport, CarriesTheMessageBothWaysUnchangedWithTheToken) {
    FixtureBridgeServer server;
    ClientConfig config;
    config.token = "s3cret";
    RemoteClient client(config);
    const Bytes request = requestTo(server.Port());
    const auto answer = send(client, request);
    ASSERT_EQ(answer.code, static_cast<int>(request.size())) << answer.error;
    EXPECT_EQ(answer.response, request);

    const auto metadata = server.LastMetadata();
    // The count comes first and stops the test on a mismatch, so the find below cannot yield the
    // end iterator.
    ASSERT_EQ(metadata.count("authorization"), 1u);
    EXPECT_EQ(metadata.find("authorization")->second, "Bearer s3cret");

    RemoteClient withoutToken{ClientConfig{}};
    // This call must succeed before the metadata is read again; otherwise the server would still
    // show the first client's call, token included.
    ASSERT_GT(send(withoutToken, request).code, 0);
    EXPECT_EQ(server.LastMetadata().count("authorization"), 0u);
}

TEST(Transport, StatusesBecomeCodesWithTextsNamingHostAndStatus) {
    FixtureBridgeServer server;
    ClientConfig config;
    // The token is set so that the check for it in each error text below has something to find if
    // it leaks.
    config.token = "s3cret";
    RemoteClient client(config);
    struct Case {
        grpc::StatusCode status;
        // Sent by the server beside the status, as text. With FAILED_PRECONDITION, "-4" and "-3"
        // become the result, while an empty text or "-9" gives -6.
        const char* quorvelCode;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {grpc::StatusCode::FAILED_PRECONDITION, "-4", -4, "could not carry out the request: FAILED_PRECONDITION: why"},
        {grpc::StatusCode::FAILED_PRECONDITION, "-3", -3, "FAILED_PRECONDITION: why"},
        {grpc::StatusCode::FAILED_PRECONDITION, "", -6, "failed the call: FAILED_PRECONDITION: why"},
        {grpc::StatusCode::FAILED_PRECONDITION, "-9", -6, "failed the call: FAILED_PRECONDITION"},
        {grpc::StatusCode::UNAUTHENTICATED, "", -7, "refused the call: UNAUTHENTICATED: why"},
        {grpc::StatusCode::PERMISSION_DENIED, "", -7, "refused the call: PERMISSION_DENIED: why"},
        {grpc::StatusCode::RESOURCE_EXHAUSTED, "", -7, "refused the call: RESOURCE_EXHAUSTED: why"},
        {grpc::StatusCode::UNAVAILABLE, "", -6, "is unreachable: UNAVAILABLE: why"},
        {grpc::StatusCode::INTERNAL, "", -6, "failed the call: INTERNAL: why"},
        {grpc::StatusCode::UNIMPLEMENTED, "", -6, "failed the call: UNIMPLEMENTED: why"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.status)) + " " + c.quorvelCode);
        // Scripted anew before each call, while one client serves all rows, so a failed call must
        // leave that client usable.
        server.Script({c.status, "why", c.quorvelCode, {}});
        const auto answer = send(client, requestTo(server.Port()));
        EXPECT_EQ(answer.code, c.code);
        EXPECT_NE(answer.error.find("host " + server.Address()), std::string::npos) << answer.error;
        EXPECT_NE(answer.error.find(c.text), std::string::npos) << answer.error;
        EXPECT_EQ(answer.error.find("s3cret"), std::string::npos) << answer.error;
    }
}

TEST(Transport, ACallLongerThanItsDeadline) {
    FixtureBridgeServer server;
    // The server holds its answer for 5000 ms against a deadline of 200 ms, so the client has to
    // give up first, with -8 and not the scripted OK.
    server.Script({grpc::StatusCode::OK, "", "", std::chrono::milliseconds(5000)});
    ClientConfig config;
    config.deadlineMs = 200;
    RemoteClient client(config);
    const auto answer = send(client, requestTo(server.Port()));
    EXPECT_EQ(answer.code, -8);
    EXPECT_NE(answer.error.find("DEADLINE_EXCEEDED"), std::string::npos) << answer.error;
}

TEST(Transport, NoListenerFailsPromptly) {
    int port = 0;
    {
        // Borrows a port from a server that is gone at the end of this block, which leaves a port
        // number with no listener behind it.
        FixtureBridgeServer gone;
        port = gone.Port();
    }
    ClientConfig config;
    // Twice the 10 seconds allowed below: a client that sat out its deadline would fail the time
    // check, and a refused connection must give -6 before that.
    config.deadlineMs = 20000;
    RemoteClient client(config);
    const auto started = std::chrono::steady_clock::now();
    const auto answer = send(client, requestTo(port));
    EXPECT_EQ(answer.code, -6);
    EXPECT_NE(answer.error.find("UNAVAILABLE"), std::string::npos) << answer.error;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "waited for the deadline";
}

TEST(Transport, TlsWithTheHostsCaAndRefusedWithAnother) {
    FixtureBridgeServer server(certificate("server.pem"), certificate("server.key"));
    ClientConfig trusting;
    // Only the CA is given; the two other fields stay empty.
    trusting.tls = ClientConfig::Tls{certificate("ca.pem"), "", ""};
    RemoteClient client(trusting);
    const Bytes request = requestTo(server.Port());
    const auto answer = send(client, request);
    ASSERT_EQ(answer.code, static_cast<int>(request.size())) << answer.error;
    EXPECT_EQ(answer.response, request);

    ClientConfig other;
    // The host's certificate does not chain to this CA, so the handshake fails and the caller sees
    // an unreachable host, not a refusal with -7.
    other.tls = ClientConfig::Tls{certificate("other-ca.pem"), "", ""};
    RemoteClient distrusting(other);
    const auto refused = send(distrusting, request);
    EXPECT_EQ(refused.code, -6);
    EXPECT_NE(refused.error.find("UNAVAILABLE"), std::string::npos) << refused.error;

    RemoteClient plaintext{ClientConfig{}};
    EXPECT_EQ(send(plaintext, request).code, -6) << "a TLS host does not answer plaintext";
}

// Two servers behind one route, its key outside loopback: round_robin gives each a share,
// pick_first all to the first. With TLS, the list is checked against the route's tls_name.
TEST(Transport, ARouteBalancesItsCallsOverItsTarget) {
    using Balancing = QuorvelNS::Native::Route::Balancing;
    const QuorvelNS::Native::Destination key{{192, 0, 2, 10}, 7001};
    const Bytes request = Request(cppRuntime, loadLibrary, "libm.so.6", Addressing{tcp, key.address, key.port});
    struct Case {
        const char* name;
        bool tls;
        Balancing balancing;
        std::string tlsName;
        bool bothServe;
    };
    const Case cases[] = {
        {"round_robin", false, Balancing::RoundRobin, "", true},
        {"pick_first", false, Balancing::PickFirst, "", false},
        {"round_robin over TLS", true, Balancing::RoundRobin, "127.0.0.1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pem = c.tls ? certificate("server.pem") : "";
        const std::string keyPem = c.tls ? certificate("server.key") : "";
        FixtureBridgeServer first(pem, keyPem);
        FixtureBridgeServer second(pem, keyPem);
        ClientConfig config;
        if (c.tls) {
            config.tls = ClientConfig::Tls{certificate("ca.pem"), "", ""};
        }
        config.routes[key] = {"ipv4:" + first.Address() + "," + second.Address(), c.balancing, c.tlsName};
        RemoteClient client(config);
        // round_robin gives calls only to the hosts it has connected to, so the second may join
        // a few calls late (a TLS handshake takes a while): go on until it has, for a bounded time.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int calls = 0;
        do {
            const auto answer = send(client, request);
            ASSERT_EQ(answer.code, static_cast<int>(request.size())) << answer.error;
            ++calls;
        } while (calls < 10 || (c.bothServe && second.Calls() == 0 && std::chrono::steady_clock::now() < giveUp));
        EXPECT_EQ(first.Calls() + second.Calls(), calls);
        EXPECT_EQ(second.Calls() > 0, c.bothServe);
        EXPECT_GT(first.Calls(), 0);
    }
}
