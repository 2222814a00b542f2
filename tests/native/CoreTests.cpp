// The native core as the transmitters use it: its in-memory route to both bridges, its error
// codes and texts, per-thread responses, and a process that never sends remote.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <utility>

#include "NativeCoreLibrary.h"
#include "core/interfaces/ICppReceiver.h"

namespace {

using QuorvelNS::Cpp::Core::Interfaces::ICppReceiver;

// A function-local static opens the core on first use and keeps it for the rest of the process, so
// the tests share one loaded library with whatever state it holds.
const NativeCoreLibrary& core() {
    static const NativeCoreLibrary library(QUORVEL_NATIVE_CORE_PATH);
    return library;
}

// The answer of a bridge called directly, as the core calls it.
Bytes cppBridgeAnswer(Bytes message) {
    // The bridge is never closed again, so its code stays mapped while the receiver works and
    // while unique_ptr destroys it on return.
    void* bridge = dlopen(QUORVEL_CPP_BRIDGE, RTLD_LAZY);
    auto create = reinterpret_cast<ICppReceiver* (*)()>(dlsym(bridge, "CreateCppReceiver"));
    const std::unique_ptr<ICppReceiver> receiver(create());
    return receiver->SendCommand(message.data(), static_cast<int>(message.size()));
}

Bytes goBridgeAnswer(Bytes message) {
    // Mirrors the struct that the Go export returns by value; field order and types must match it,
    // because dlsym checks no signature.
    struct GoAnswer {
        unsigned char* bytes;
        int length;
    };
    void* bridge = dlopen(QUORVEL_GO_BRIDGE, RTLD_LAZY);
    auto send = reinterpret_cast<GoAnswer (*)(unsigned char*, int)>(dlsym(bridge, "SendCommandReceiver"));
    const GoAnswer answer = send(message.data(), static_cast<int>(message.size()));
    // The bytes are copied before the C buffer is freed, so the caller owns an ordinary vector.
    Bytes bytes(answer.bytes, answer.bytes + answer.length);
    std::free(answer.bytes);
    return bytes;
}

// Both requests are const and shared by several tests. SendCommand takes a mutable pointer, so
// callers hand it a copy.
const Bytes cppLoad = Request(cppRuntime, loadLibrary, QUORVEL_FIXTURE_LOADABLE);
const Bytes goLoad = Request(goRuntime, loadLibrary, QUORVEL_SAMPLE_PLUGIN);

}  // namespace

TEST(InMemory, AnswersAsTheBridgesThemselves) {
    for (const Bytes& request : {cppLoad, goLoad}) {
        SCOPED_TRACE(static_cast<int>(request[0]));
        // Byte 0 of a request names its runtime, which decides whose direct answer serves as the
        // reference.
        const auto direct = request[0] == cppRuntime ? cppBridgeAnswer(request) : goBridgeAnswer(request);
        const auto exchange = core().Send(request);
        // A positive code is the response length, so it must equal the size of the direct answer.
        ASSERT_EQ(exchange.code, static_cast<int>(direct.size())) << exchange.error;
        EXPECT_EQ(exchange.response, direct);
        EXPECT_EQ(exchange.error, "");
    }
}

TEST(InMemory, ErrorCodesAndTexts) {
    struct Case {
        const char* what;
        Bytes message;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"fewer bytes than a header", Bytes(10, cppRuntime), -1, "11 header bytes"},
        {"no bridge for runtime 42", Request(42, loadLibrary, "x"), -2, "no bridge for runtime 42"},
        {"the C++ bridge fails", Request(cppRuntime, invokeStaticMethod, "x"), -4, "bridge failed"},
        {"unknown connection type", Request(cppRuntime, loadLibrary, "x", Addressing{7}), -5, "connection type 7"},
    };
    // A thread that has reached the C++ bridge sends its later C++ requests straight to it:
    // the same answers either way.
    for (const bool reachedCppBridge : {false, true}) {
        std::thread([&] {
            SCOPED_TRACE(reachedCppBridge ? "after a C++ request" : "first requests of a thread");
            if (reachedCppBridge) {
                ASSERT_GT(core().Send(cppLoad).code, 0);
            }
            for (const auto& c : cases) {
                SCOPED_TRACE(c.what);
                const auto exchange = core().Send(c.message);
                EXPECT_EQ(exchange.code, c.code);
                EXPECT_NE(exchange.error.find(c.text), std::string::npos) << exchange.error;
            }
            EXPECT_EQ(core().SendCommand(nullptr, 11), -1);
            EXPECT_NE(std::string(core().LastError()).find("11 header bytes"), std::string::npos);
        }).join();
    }
}

TEST(InMemory, ASuccessClearsTheErrorText) {
    // The failure comes first to leave an error text behind; without it, an empty text after the
    // success would prove nothing.
    ASSERT_EQ(core().Send(Request(42, loadLibrary, "x")).code, -2);
    const auto exchange = core().Send(cppLoad);
    EXPECT_GT(exchange.code, 0);
    EXPECT_STREQ(core().LastError(), "");
}

TEST(ReadResponse, CopiesWhatFitsAndForgetsTheResponse) {
    const int length = core().SendCommand(Bytes(cppLoad).data(), static_cast<int>(cppLoad.size()));
    ASSERT_GT(length, 5);
    Bytes head(5);
    EXPECT_EQ(core().ReadResponse(head.data(), 5), 5);
    EXPECT_EQ(core().ReadResponse(head.data(), 5), 0);
    EXPECT_NE(std::string(core().LastError()).find("no response is waiting"), std::string::npos);

    ASSERT_GT(core().Send(Request(cppRuntime, loadLibrary, QUORVEL_FIXTURE_LOADABLE)).code, 0);
    const std::pair<Bytes, int> failures[] = {{Request(42, loadLibrary, "x"), -2},
                                              {Request(cppRuntime, invokeStaticMethod, "x"), -4}};
    for (const auto& [failing, code] : failures) {
        ASSERT_GT(core().SendCommand(Bytes(cppLoad).data(), static_cast<int>(cppLoad.size())), 0);
        EXPECT_EQ(core().Send(failing).code, code);
        EXPECT_EQ(core().ReadResponse(head.data(), 5), 0) << "a failed request leaves no response waiting";
    }
    EXPECT_EQ(core().ReadResponse(nullptr, 4), -1);
    EXPECT_EQ(core().ReadResponse(head.data(), -1), -1);
}

// Threads send requests with different answers (C++ and Go bridge, and failures), and each
// reads only its own response and its own error text.
TEST(Threads, EachReadsItsOwnResponseAndError) {
    const Bytes cppAnswer = core().Send(cppLoad).response;
    const Bytes goAnswer = core().Send(goLoad).response;
    ASSERT_FALSE(cppAnswer.empty());
    // If the two answers were equal, a thread that received the other one's response would go
    // unnoticed.
    ASSERT_NE(cppAnswer, goAnswer);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The locals captured by reference outlive the threads because of the joins below; t is
        // copied because the loop goes on changing it.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Neighbouring threads are out of step: at i = 0, threads 0 to 3 take kinds 0, 1,
                // 2 and 0, so different requests overlap.
                const int kind = (t + i) % 3;
                const Bytes& request = kind == 0 ? cppLoad : kind == 1 ? goLoad : Request(42, loadLibrary, "x");
                Bytes message = request;
                const int code = core().SendCommand(message.data(), static_cast<int>(message.size()));
                // Gives other threads a chance to send between this thread's send and read, when a
                // shared response or error text would be overwritten.
                std::this_thread::yield();
                if (kind == 2) {
                    mismatches += code != -2 || std::string(core().LastError()).find("runtime 42") == std::string::npos;
                    continue;
                }
                // A negative code must not reach the size: cast to size_t it would ask for an
                // enormous vector.
                Bytes response(code > 0 ? static_cast<size_t>(code) : 0);
                core().ReadResponse(response.data(), code);
                mismatches += response != (kind == 0 ? cppAnswer : goAnswer);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, 0);
}

// Header byte 2 = 1 goes to the remote transport; with no host listening, a prompt error.
TEST(Remote, NoListenerIsHostUnreachable) {
    // Nothing listens on port 1 (tcpmux) here.
    const auto exchange = core().Send(Request(cppRuntime, loadLibrary, "x", Loopback(1)));
    EXPECT_EQ(exchange.code, -6) << exchange.error;
    EXPECT_NE(exchange.error.find("host 127.0.0.1:1 is unreachable: UNAVAILABLE"), std::string::npos) << exchange.error;
}

namespace {

// Linux lists each mapped file with its path here, so a library shows up whether it was opened
// directly or came in as a dependency.
bool mapsMention(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The kernel keeps one entry per thread in this folder; the empty braces make the end iterator.
size_t threadCount() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}

}  // namespace

// A process that only sends in memory pays nothing for the remote route.
TEST(InMemoryOnly, NeitherTheTransportNorGrpcIsLoaded) {
    const size_t threadsBefore = threadCount();
    for (int i = 0; i < 3; ++i) {
        ASSERT_GT(core().Send(cppLoad).code, 0);
        ASSERT_EQ(core().Send(Request(cppRuntime, loadLibrary, "x", Addressing{7})).code, -5);
    }
    EXPECT_FALSE(mapsMention("libQuorvelNativeTransport"));
    EXPECT_FALSE(mapsMention("libgrpc"));
    EXPECT_EQ(threadCount(), threadsBefore);
}

// Run with QUORVEL_CORE_CONFIG naming a file that does not exist.
TEST(BadConfiguration, EveryRemoteCallFailsWithItsText) {
    // The second round shows that the configuration error is reported again, not just on the first
    // remote call.
    for (int i = 0; i < 2; ++i) {
        const auto exchange = core().Send(Request(cppRuntime, loadLibrary, "x", Loopback(1)));
        EXPECT_EQ(exchange.code, -9);
        EXPECT_NE(exchange.error.find("no-such-config.json"), std::string::npos) << exchange.error;
        EXPECT_NE(exchange.error.find("no such file"), std::string::npos) << exchange.error;
    }
    EXPECT_GT(core().Send(cppLoad).code, 0) << "the in-memory route does not depend on the configuration";
}
