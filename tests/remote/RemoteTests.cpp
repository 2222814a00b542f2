// The remote route end to end: each client sends through its own local native core to a
// quorvel-host process on 127.0.0.1 and gets what the in-memory route answers; and what a
// caller meets when the host is missing, killed under load, restarted or too slow.
//
// The native core reads its client configuration once per process, so main() names one for
// this process (token, 1.5 s deadline); the client programs get configurations of their own.
#include <gtest/gtest.h>
#include <signal.h>

#include <any>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <thread>

#include "QuorvelCppException.h"
#include "QuorvelWireBuilder.h"
#include "RemoteTestSupport.h"
#include "common/Transmitter.h"
#include "core/command/Command.h"
#include "core/interpreter/Interpreter.h"

namespace QuorvelRemoteTest {
namespace {

namespace fs = std::filesystem;
using QuorvelNS::Cpp::Common::Transmitter;
using QuorvelNS::Cpp::Core::Command::Command;
using QuorvelNS::Cpp::Core::Definitions::CommandType;
using QuorvelNS::Cpp::Core::Definitions::ConnectionType;
using QuorvelNS::Cpp::Core::Definitions::Runtime;
using QuorvelNS::Cpp::Core::Interpreter::Interpreter;

constexpr auto deadline = 1500ms;
// What a call may take beyond its deadline: scheduling on a loaded 2-core machine.
constexpr auto deadlineSlack = 1000ms;
constexpr int hostUnreachable = -6;
// The client's runtime table names only C++; the Go bridge's number goes in as it is.
constexpr auto goRuntime = static_cast<Runtime>(QUORVEL_WIRE_RUNTIME_GO);
constexpr int deadlineExceeded = -8;

// The requests every client sends, in this order: the plug-in must be current before its
// functions are called (the host preloads it; the in-memory route loads it here).
std::vector<Message> RoundTripRequests() {
    return {CppLoadLibrary(QUORVEL_FIXTURE_LOADABLE),
            QuorvelHostTest::LoadLibrary(QUORVEL_WIRE_RUNTIME_GO, QUORVEL_SAMPLE_PLUGIN), GoInvoke("Ping"),
            GoInvoke("Echo", true)};
}

// The in-memory route's answers to the requests, from the native core in this process.
std::vector<Message> InMemoryAnswers(const std::vector<Message>& requests) {
    std::vector<Message> answers;
    for (const auto& request : requests) {
        const CoreAnswer answer = NativeCore::Instance().Send(request);
        EXPECT_GT(answer.code, 0) << answer.error;
        answers.push_back(answer.response);
    }
    return answers;
}

std::vector<Message> AllOverTcp(const std::vector<Message>& requests, uint16_t port) {
    std::vector<Message> remote;
    for (const auto& request : requests) {
        remote.push_back(OverTcp(request, port));
    }
    return remote;
}

// Each "ok <hex>" line of a client program is the in-memory answer to its request.
void ExpectInMemoryAnswers(const ClientRun& run, const std::vector<Message>& inMemory) {
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_EQ(run.lines.size(), inMemory.size()) << run.output;
    for (size_t i = 0; i < inMemory.size(); ++i) {
        ASSERT_EQ(run.lines[i].rfind("ok ", 0), 0u) << "request " << i << ": " << run.lines[i];
        EXPECT_EQ(DifferenceFromInMemory(FromHex(run.lines[i].substr(3)), inMemory[i]), "") << "request " << i;
    }
}

// Runs a client program (its command line before the config and requests) against a host in
// plaintext and then over TLS; each time its answers are the in-memory route's.
void ExpectClientMatchesInMemory(const std::string& client, const std::vector<std::string>& command) {
    const auto requests = RoundTripRequests();
    const auto inMemory = InMemoryAnswers(requests);
    const TempDirectory work;
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plaintext");
        HostOptions options;
        options.tls = tls;
        const auto host = StartHost(work.Path(), options);
        const fs::path config = SharedFiles::Instance().Config(client + (tls ? "-tls" : "-plain"), tls);
        ExpectInMemoryAnswers(RunClient(command, config, AllOverTcp(requests, PortOf(*host))), inMemory);
    }
}

std::shared_ptr<Command> command(Runtime runtime, CommandType type, std::deque<std::any> payload) {
    return std::make_shared<Command>(runtime, type, std::move(payload));
}

std::string TextOf(const std::any& value) {
    const auto* text = std::any_cast<std::string>(&value);
    return text != nullptr ? *text : "<not a std::string>";
}

TEST(RemoteCpp, InterpreterExecuteOverTcpAnswersAsInMemory) {
    const TempDirectory work;
    const auto host = StartHost(work.Path());
    ASSERT_EQ(Transmitter::Initialize(), 0);
    const ConnectionData remote{"127.0.0.1", PortOf(*host)};
    const ConnectionData local{"0.0.0.0", 0};
    Interpreter interpreter;

    const auto cppLoad = command(Runtime::Cpp, CommandType::LoadLibrary, {std::string(QUORVEL_FIXTURE_LOADABLE)});
    const auto goLoad = command(goRuntime, CommandType::LoadLibrary, {std::string(QUORVEL_SAMPLE_PLUGIN)});
    const auto ping = command(goRuntime, CommandType::InvokeStaticMethod, {std::string("Ping")});
    for (const auto& request : std::vector{cppLoad, goLoad, ping}) {
        const auto expected = interpreter.Execute(request, ConnectionType::InMemory, local, 0);
        const auto answer = interpreter.Execute(request, ConnectionType::Tcp, remote, 0);
        EXPECT_EQ(answer->runtime, expected->runtime);
        EXPECT_EQ(answer->commandType, CommandType::Value);
        ASSERT_EQ(answer->payload.size(), 1u);
        ASSERT_EQ(expected->payload.size(), 1u);
        if (request == ping) {
            // A reference key; its bytes are checked by the core's round trip below.
            EXPECT_EQ(answer->payload[0].type(), expected->payload[0].type());
        } else if (request == cppLoad) {
            EXPECT_EQ(TextOf(answer->payload[0]), "Successfully loaded library");
        } else {
            EXPECT_EQ(std::any_cast<bool>(answer->payload[0]), true);
        }
    }
}

TEST(RemoteCpp, CoreAnswersAreTheInMemoryRoutesBytes) {
    const TempDirectory work;
    const auto host = StartHost(work.Path());
    const auto requests = RoundTripRequests();
    const auto inMemory = InMemoryAnswers(requests);
    for (size_t i = 0; i < requests.size(); ++i) {
        const CoreAnswer answer = NativeCore::Instance().Send(OverTcp(requests[i], PortOf(*host)));
        ASSERT_GT(answer.code, 0) << "request " << i << ": " << answer.error;
        EXPECT_EQ(DifferenceFromInMemory(answer.response, inMemory[i]), "") << "request " << i;
    }
}

// The Go bridge loaded by a C program, sending through its exported forwarders to the native
// core it bound at start-up.
TEST(RemoteGo, ForwardersReachTheHostInPlaintextAndOverTls) {
    ExpectClientMatchesInMemory("go", {QUORVEL_GO_CLIENT, QUORVEL_GO_BRIDGE});
}

// The addon of QUORVEL_REMOTE_ADDON in the node of QUORVEL_REMOTE_NODE, with the build's native
// core under the addon's Windows file names. Inside Node.js 12 TLS works only because the core
// opens the transport with RTLD_DEEPBIND, away from node's own OpenSSL.
// A token file works for both the host and its callers, or is refused by both: at the host's
// start, and in the caller's configuration (-9), never as a refused call.
TEST(RemoteTokenFiles, HostAndCallerReadEachFileAlike) {
    struct Case {
        const char* name;
        std::string content;
        bool usable;
    };
    const Case cases[] = {
        {"plain", "abc", true},
        {"newline", "abc\n", true},
        {"trailing-space", "abc \n", true},
        {"tab-and-crlf", "\tabc\r\n", true},
        {"second-line", "abc\nignored\n", true},
        {"byte-order-mark", "\xEF\xBB\xBF" "abc\n", false},
        {"blank-first-line", "\nabc\n", false},
        {"empty", "", false},
    };
    const TempDirectory work;
    const std::string loadable = QUORVEL_FIXTURE_LOADABLE;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path tokenFile = work.Path() / (std::string(test.name) + ".token");
        std::ofstream(tokenFile, std::ios::binary) << test.content;
        const fs::path config = work.Path() / (std::string(test.name) + ".json");
        std::ofstream(config) << R"({"token_file": ")" << tokenFile.string() << R"("})";

        HostProcess host({"--listen", "127.0.0.1:0", "--token-file", tokenFile.string(), "--allow-load",
                          fs::path(loadable).parent_path().string()},
                         work.Path());
        const bool hostStarted = host.WaitUntilListening();
        // A host that refused the file leaves nothing to reach: port 1 on loopback is closed.
        const uint16_t port = hostStarted ? PortOf(host) : 1;
        const ClientRun run =
            RunClient({QUORVEL_GO_CLIENT, QUORVEL_GO_BRIDGE}, config, {OverTcp(CppLoadLibrary(loadable), port)});
        ASSERT_EQ(run.lines.size(), 1u) << run.output;
        EXPECT_EQ(hostStarted, test.usable) << host.Log();
        if (test.usable) {
            EXPECT_EQ(run.lines[0].rfind("ok ", 0), 0u) << run.lines[0];
        } else {
            EXPECT_EQ(run.lines[0].rfind("error -9 ", 0), 0u) << run.lines[0];
            EXPECT_NE(host.WaitForExit(15s), 0);
        }
    }
}

TEST(RemoteNode, AddonReachesTheHostInPlaintextAndOverTls) {
    const char* node = std::getenv("QUORVEL_REMOTE_NODE");
    const char* addon = std::getenv("QUORVEL_REMOTE_ADDON");
    ASSERT_TRUE(node != nullptr && addon != nullptr) << "QUORVEL_REMOTE_NODE and QUORVEL_REMOTE_ADDON name the run";
    ExpectClientMatchesInMemory("node", {node, QUORVEL_NODE_CLIENT, addon, QUORVEL_NODE_BASE});
}

TEST(RemoteFaults, NoHostListeningFailsPromptly) {
    const uint16_t port = QuorvelHostTest::UnusedPort();
    const CoreAnswer answer = NativeCore::Instance().Send(OverTcp(CppLoadLibrary(QUORVEL_FIXTURE_LOADABLE), port));
    EXPECT_EQ(answer.code, hostUnreachable);
    EXPECT_LT(answer.took, deadline);
    EXPECT_NE(answer.error.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << answer.error;
    EXPECT_NE(answer.error.find("UNAVAILABLE"), std::string::npos) << answer.error;

    ASSERT_EQ(Transmitter::Initialize(), 0);
    Interpreter interpreter;
    try {
        interpreter.Execute(command(Runtime::Cpp, CommandType::LoadLibrary, {std::string(QUORVEL_FIXTURE_LOADABLE)}),
                            ConnectionType::Tcp, {"127.0.0.1", port}, 0);
        ADD_FAILURE() << "Execute answered without a host";
    } catch (const QuorvelCppException& error) {
        EXPECT_STREQ(error.what(), "Quorvel native error code: -6");
    }
}

// One client thread's calls: each request carries a writer mark of its own (thread in the top
// two bits, call in the rest), which the C++ bridge answers with as the response's byte 1, so
// an answer meant for another call shows.
struct LoadResult {
    int answered = 0;
    int failedAfterKill = 0;
    std::vector<std::string> problems;
};

LoadResult CallUnderLoad(int thread, uint16_t port, const Message& expected, const std::atomic<bool>& killed,
                         const std::atomic<bool>& stop, std::atomic<int>& answeredTotal) {
    constexpr int maxCalls = 3000;
    LoadResult result;
    for (int call = 0; call < maxCalls && !stop; ++call) {
        const auto mark = static_cast<unsigned char>(thread * 64 + call % 64);
        const bool afterKill = killed;
        const CoreAnswer answer =
            NativeCore::Instance().Send(OverTcp(CppLoadLibrary(QUORVEL_FIXTURE_LOADABLE, mark), port));
        const std::string where = "thread " + std::to_string(thread) + " call " + std::to_string(call) + ": ";
        if (answer.took > deadline + deadlineSlack) {
            result.problems.push_back(where + "took " + std::to_string(answer.took.count()) + " ms");
        }
        if (answer.code > 0) {
            ++result.answered;
            ++answeredTotal;
            Message response = answer.response;
            if (response.size() <= QUORVEL_WIRE_OFFSET_RUNTIME_VERSION ||
                response[QUORVEL_WIRE_OFFSET_RUNTIME_VERSION] != mark) {
                result.problems.push_back(where + "got the answer of another call: " + Hex(response));
                continue;
            }
            response[QUORVEL_WIRE_OFFSET_RUNTIME_VERSION] = expected[QUORVEL_WIRE_OFFSET_RUNTIME_VERSION];
            if (const std::string difference = DifferenceFromInMemory(response, expected); !difference.empty()) {
                result.problems.push_back(where + difference);
            }
        } else if (answer.code == hostUnreachable || answer.code == deadlineExceeded) {
            result.failedAfterKill += afterKill ? 1 : 0;
        } else {
            result.problems.push_back(where + "code " + std::to_string(answer.code) + ": " + answer.error);
        }
    }
    return result;
}

TEST(RemoteFaults, HostKilledUnderLoadThenRestartedOnTheSamePort) {
    const TempDirectory work;
    auto host = StartHost(work.Path());
    const uint16_t port = PortOf(*host);
    const Message expected = InMemoryAnswers({CppLoadLibrary(QUORVEL_FIXTURE_LOADABLE)}).front();

    constexpr int threads = 4;
    std::atomic<bool> killed{false};
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<LoadResult> results(threads);
    std::vector<std::thread> callers;
    for (int thread = 0; thread < threads; ++thread) {
        callers.emplace_back(
            [&, thread] { results[thread] = CallUnderLoad(thread, port, expected, killed, stop, answered); });
    }
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (answered < 200 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(5ms);
    }
    host->Signal(SIGKILL);
    killed = true;
    EXPECT_EQ(host->WaitForExit(5s), 128 + SIGKILL);
    std::this_thread::sleep_for(300ms);
    stop = true;
    for (auto& caller : callers) {
        caller.join();
    }

    int failedAfterKill = 0;
    for (const auto& result : results) {
        EXPECT_GT(result.answered, 0);
        failedAfterKill += result.failedAfterKill;
        for (const auto& problem : result.problems) {
            ADD_FAILURE() << problem;
        }
    }
    EXPECT_GT(failedAfterKill, 0);

    // The client's channel reconnects on its own, within its backoff (remote.netfault.reconnect
    // bounds that); 20 s leave room for sanitizer builds.
    HostOptions samePort;
    samePort.port = port;
    host = StartHost(work.Path(), samePort);
    CoreAnswer again;
    const auto retryUntil = std::chrono::steady_clock::now() + 20s;
    do {
        again = NativeCore::Instance().Send(OverTcp(CppLoadLibrary(QUORVEL_FIXTURE_LOADABLE), port));
        std::this_thread::sleep_for(again.code > 0 ? 0ms : 50ms);
    } while (again.code <= 0 && std::chrono::steady_clock::now() < retryUntil);
    ASSERT_GT(again.code, 0) << again.error;
    EXPECT_EQ(DifferenceFromInMemory(again.response, expected), "");
}

TEST(RemoteFaults, CallLongerThanItsDeadlineGivesTheDeadlineCode) {
    const TempDirectory work;
    const fs::path slowFolder = work.Path() / "slow";
    fs::create_directory(slowFolder);
    // Its constructor sleeps 2 s, longer than this process's deadline.
    fs::copy_file(QUORVEL_HOST_FIXTURE_SLOW, slowFolder / "libslow.so");
    HostOptions options;
    options.extraAllowed = {slowFolder.string()};
    const auto host = StartHost(work.Path(), options);
    const uint16_t port = PortOf(*host);

    const CoreAnswer slow = NativeCore::Instance().Send(OverTcp(CppLoadLibrary(slowFolder / "libslow.so"), port));
    EXPECT_EQ(slow.code, deadlineExceeded) << slow.error;
    EXPECT_GE(slow.took, deadline - 100ms);
    EXPECT_LT(slow.took, deadline + deadlineSlack);
    EXPECT_NE(slow.error.find("DEADLINE_EXCEEDED"), std::string::npos) << slow.error;

    // The host still serves other calls while the slow one runs on.
    const CoreAnswer fast = NativeCore::Instance().Send(OverTcp(CppLoadLibrary(QUORVEL_FIXTURE_LOADABLE), port));
    EXPECT_GT(fast.code, 0) << fast.error;
}

}  // namespace
}  // namespace QuorvelRemoteTest

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const auto config = QuorvelRemoteTest::SharedFiles::Instance().Config(
        "in-process", false, static_cast<int>(QuorvelRemoteTest::deadline.count()));
    setenv("QUORVEL_CORE_CONFIG", config.c_str(), 1);
    return RUN_ALL_TESTS();
}
