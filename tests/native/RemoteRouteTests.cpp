// The whole remote route in one process: the core, opened as the transmitters open it, opens
// its transport on the first TCP request and carries requests to the test server here.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "FixtureBridgeServer.h"
#include "NativeCoreLibrary.h"
#include "QuorvelNativeCall.h"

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

namespace {

// The core's QuorvelNativeCall and its cancellation handle, bound from the core library.
struct NativeCall {
    NativeCall() {
        void* core = dlopen(QUORVEL_NATIVE_CORE_PATH, RTLD_LAZY);
        call = reinterpret_cast<decltype(call)>(dlsym(core, "QuorvelNativeCall"));
        release = reinterpret_cast<decltype(release)>(dlsym(core, "QuorvelNativeResultRelease"));
        create = reinterpret_cast<decltype(create)>(dlsym(core, "QuorvelNativeCancelCreate"));
        cancel = reinterpret_cast<decltype(cancel)>(dlsym(core, "QuorvelNativeCancelCall"));
        releaseCancel = reinterpret_cast<decltype(releaseCancel)>(dlsym(core, "QuorvelNativeCancelRelease"));
        EXPECT_TRUE(call && release && create && cancel && releaseCancel) << "the core lacks QuorvelNativeCall";
    }

    struct Outcome {
        int code;
        Bytes response;
        std::string error;
        std::chrono::milliseconds took;
    };

    Outcome Send(const Bytes& message, int deadlineMs, QuorvelNativeCancel* handle = nullptr) const {
        const auto started = std::chrono::steady_clock::now();
        QuorvelNativeResult result = call(message.data(), static_cast<int>(message.size()), deadlineMs, handle);
        Outcome outcome{result.code, {}, result.error != nullptr ? result.error : "",
                        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)};
        if (result.code > 0) {
            outcome.response.assign(result.response, result.response + result.code);
        }
        release(&result);
        return outcome;
    }

    QuorvelNativeResult (*call)(const unsigned char*, int, int, QuorvelNativeCancel*) = nullptr;
    void (*release)(QuorvelNativeResult*) = nullptr;
    QuorvelNativeCancel* (*create)() = nullptr;
    void (*cancel)(QuorvelNativeCancel*) = nullptr;
    void (*releaseCancel)(QuorvelNativeCancel*) = nullptr;
};

}  // namespace

TEST_F(RemoteRoute, NativeCallAnswersWithItsOwnDeadline) {
    const NativeCall native;
    const Bytes request = Request(cppRuntime, loadLibrary, QUORVEL_FIXTURE_LOADABLE, Loopback(server.Port()));
    const auto answered = native.Send(request, 0);
    EXPECT_EQ(answered.code, static_cast<int>(request.size())) << answered.error;
    EXPECT_EQ(answered.response, request);
    EXPECT_EQ(answered.error, "");

    // The configured deadline is 10 s; this call's own is 200 ms.
    server.Script({grpc::StatusCode::OK, "", "", std::chrono::milliseconds(3000)});
    const auto late = native.Send(request, 200);
    EXPECT_EQ(late.code, -8);
    EXPECT_NE(late.error.find("DEADLINE_EXCEEDED"), std::string::npos) << late.error;
    EXPECT_LT(late.took, std::chrono::milliseconds(2000));

    EXPECT_EQ(native.Send(request, -1).code, -1);
}

TEST_F(RemoteRoute, NativeCallIsCancelledOnTheWire) {
    const NativeCall native;
    const Bytes request = Request(cppRuntime, loadLibrary, QUORVEL_FIXTURE_LOADABLE, Loopback(server.Port()));
    ASSERT_GT(native.Send(request, 0).code, 0);  // connected
    server.Script({grpc::StatusCode::OK, "", "", std::chrono::milliseconds(5000)});
    QuorvelNativeCancel* handle = native.create();
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        native.cancel(handle);
    });
    const auto cancelled = native.Send(request, 0, handle);
    canceller.join();
    EXPECT_EQ(cancelled.code, QUORVEL_NATIVE_CANCELLED);
    EXPECT_NE(cancelled.error.find("cancelled by the caller"), std::string::npos) << cancelled.error;
    EXPECT_LT(cancelled.took, std::chrono::milliseconds(2000));

    // Cancelled before it starts: nothing is sent, in memory or remote, and cancelling again is harmless.
    native.cancel(handle);
    const int callsBefore = server.Calls();
    EXPECT_EQ(native.Send(request, 0, handle).code, QUORVEL_NATIVE_CANCELLED);
    EXPECT_EQ(native.Send(Request(cppRuntime, loadLibrary, QUORVEL_FIXTURE_LOADABLE), 0, handle).code,
              QUORVEL_NATIVE_CANCELLED);
    EXPECT_EQ(server.Calls(), callsBefore);
    native.releaseCancel(handle);
}
