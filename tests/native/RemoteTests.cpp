// The whole remote route in one process: the core, opened as the transmitters open it, opens
// its transport on the first TCP request and carries requests to the test server here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "FixtureBridgeServer.h"
#include "NativeCoreLibrary.h"

namespace {

// The configuration is read once, on the first remote request: set before any test sends.
class RemoteRoute : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto folder = std::filesystem::current_path() / "remote-config";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "token") << "s3cret\n";
        std::ofstream(folder / "config.json") << R"({"token_file": "token", "deadline_ms": 10000})";
        setenv("QUORVEL_CORE_CONFIG", (folder / "config.json").c_str(), 1);
    }

    const NativeCoreLibrary& core() {
        static const NativeCoreLibrary library(QUORVEL_NATIVE_CORE_PATH);
        return library;
    }

    FixtureBridgeServer server;
};

}  // namespace

TEST_F(RemoteRoute, AnswersThroughTheCoreWithTheConfiguredToken) {
    const Bytes request = Request(cppRuntime, loadLibrary, QUORVEL_FIXTURE_LOADABLE, Loopback(server.Port()));
    const auto exchange = core().Send(request);
    ASSERT_EQ(exchange.code, static_cast<int>(request.size())) << exchange.error;
    EXPECT_EQ(exchange.response, request);
    EXPECT_EQ(exchange.error, "");
    const auto metadata = server.LastMetadata();
    ASSERT_EQ(metadata.count("authorization"), 1u);
    EXPECT_EQ(metadata.find("authorization")->second, "Bearer s3cret");
}

TEST_F(RemoteRoute, ARefusalReachesTheCallerAsCodeAndText) {
    server.Script({grpc::StatusCode::PERMISSION_DENIED, "path outside the allow-list", "", {}});
    const auto exchange = core().Send(Request(goRuntime, loadLibrary, "/tmp/x.so", Loopback(server.Port())));
    EXPECT_EQ(exchange.code, -7);
    EXPECT_EQ(exchange.error,
              "host " + server.Address() + " refused the call: PERMISSION_DENIED: path outside the allow-list");
    Bytes buffer(8);
    EXPECT_EQ(core().ReadResponse(buffer.data(), 8), 0) << "a refused call leaves no response waiting";
}
