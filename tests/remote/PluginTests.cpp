// A remote caller's current Go plug-in belongs to the caller's process: its core remembers the
// plug-in it last opened on each destination and sends it with every Go call, and a host runs
// the call against it without keeping anything. Two caller processes with different plug-ins
// on one host; three hosts behind round_robin without --preload, one of them killed; a host
// restarted between a caller's LoadLibrary and its next call; the allow-list applied to the
// remembered plug-in.
//
// The record plug-in leaves the name of each Record call in the serving host's calls.log; a
// call that ran against the sample plug-in instead fails, as the sample has no Record, and a
// call of the sample's Echo fails against the record plug-in.
//
// The native core reads its client configuration once per process, so each test runs in a
// process of its own; the two callers are two more processes of this program.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>

#include "QuorvelWireBuilder.h"
#include "SpreadSupport.h"

namespace QuorvelRemoteTest {
namespace {

namespace fs = std::filesystem;

constexpr int bridgeFailed = -4;
constexpr int refusedByHost = -7;

Message GoLoadLibrary(const std::string& path) {
    return QuorvelHostTest::LoadLibrary(QUORVEL_WIRE_RUNTIME_GO, path);
}

Message EchoCall() {
    return GoInvoke("Echo", true);
}

CoreAnswer SendTo(uint16_t port, Message message) {
    return NativeCore::Instance().Send(OverTcp(std::move(message), port));
}

CoreAnswer SendToKey(const RouteKey& key, Message message) {
    return NativeCore::Instance().Send(ToKey(std::move(message), key));
}

// The token and the deadline, calls to 127.0.0.1 only.
void UseTokenConfig(const std::string& name) {
    setenv("QUORVEL_CORE_CONFIG", SharedFiles::Instance().Config(name, false).c_str(), 1);
}

// The token, and `key` routed to the hosts with `balancing`.
void UseRouteTo(const Hosts& hosts, const RouteKey& key, const std::string& balancing) {
    std::ostringstream json;
    json << R"({"token_file": ")" << SharedFiles::Instance().TokenFile().string() << R"(", "deadline_ms": 5000, "routes": {")"
         << int{key[0]} << "." << int{key[1]} << "." << int{key[2]} << "." << int{key[3]} << ":" << keyPort
         << R"(": {"target": ")" << hosts.Target() << R"(", "lb": ")" << balancing << R"("}}})";
    UseConfig(balancing, json.str());
}

// Preloading the sample plug-in (and, in Hosts, the record plug-in) unless `preload` is false;
// allowed to load the record plug-in.
HostOptions HostAllowingRecordPlugin(bool preload) {
    HostOptions options;
    options.preloadPlugins = preload;
    options.extraAllowed = {fs::path(QUORVEL_RECORD_PLUGIN).parent_path().string()};
    return options;
}

// The lines of the record plug-in's calls.log in `folder` that start with `prefix`.
size_t RecordedLines(const fs::path& folder, const std::string& prefix) {
    std::ifstream log(folder / "calls.log");
    size_t count = 0;
    for (std::string line; std::getline(log, line);) {
        count += line.starts_with(prefix) ? 1 : 0;
    }
    return count;
}

constexpr int callsPerCaller = 5000;
constexpr const char* callerVariable = "QUORVEL_PLUGIN_CALLER";

// One caller process, started by TwoCallerProcessesOnOneHost with its role ("record" or
// "sample"), the host's port and a folder where both callers say they are ready: it opens its
// plug-in, waits for the other caller, then calls its own function. It prints how many calls
// failed and when it called, on the monotonic clock that all processes share.
TEST(RemotePlugins, CallerProcess) {
    const char* role = std::getenv(callerVariable);
    if (role == nullptr) {
        GTEST_SKIP() << "run by TwoCallerProcessesOnOneHost";
    }
    const auto port = static_cast<uint16_t>(std::stoi(std::getenv("QUORVEL_PLUGIN_PORT")));
    const fs::path ready = std::getenv("QUORVEL_PLUGIN_READY");
    const bool record = std::string(role) == "record";
    UseTokenConfig(role);
    const CoreAnswer opened = SendTo(port, GoLoadLibrary(record ? QUORVEL_RECORD_PLUGIN : QUORVEL_SAMPLE_PLUGIN));
    ASSERT_GT(opened.code, 0) << opened.error;
    std::ofstream(ready / role).close();
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(ready / "record") && fs::exists(ready / "sample"); }, 30s));

    int failed = 0;
    std::string firstError;
    const auto start = Clock::now();
    for (int i = 0; i < callsPerCaller; ++i) {
        const CoreAnswer answer = SendTo(port, record ? Record("record." + std::to_string(i), 0) : EchoCall());
        if (answer.code <= 0 && failed++ == 0) {
            firstError = answer.error;
        }
    }
    const auto end = Clock::now();
    std::cout << "window " << start.time_since_epoch().count() << " " << end.time_since_epoch().count() << "\n";
    EXPECT_EQ(failed, 0) << "calls against another plug-in; the first: " << firstError;
}

struct Window {
    long long start = 0;
    long long end = 0;
};

Window WindowOf(const std::string& output) {
    Window window;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("window ")) {
            std::istringstream(line.substr(7)) >> window.start >> window.end;
        }
    }
    return window;
}

TEST(RemotePlugins, TwoCallerProcessesOnOneHost) {
    TempDirectory work;
    fs::create_directory(work.Path() / "host");
    fs::create_directory(work.Path() / "ready");
    // The host's own current plug-in is the sample: a record call that fell back to it fails.
    const auto host = StartHost(work.Path() / "host", HostAllowingRecordPlugin(true));
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::future<QuorvelHostTest::CommandResult>> callers;
    for (const std::string role : {"record", "sample"}) {
        const std::string command = "env " + std::string(callerVariable) + "=" + role +
                                    " QUORVEL_PLUGIN_PORT=" + std::to_string(PortOf(*host)) +
                                    " QUORVEL_PLUGIN_READY=" + (work.Path() / "ready").string() + " " + self +
                                    " --gtest_filter=RemotePlugins.CallerProcess 2>&1";
        callers.push_back(std::async(std::launch::async, [command] { return QuorvelHostTest::RunCommand(command, 80); }));
    }
    std::vector<Window> windows;
    for (auto& caller : callers) {
        const auto run = caller.get();
        EXPECT_EQ(run.exitCode, 0) << run.output;
        windows.push_back(WindowOf(run.output));
    }
    // Their calls interleaved on the host.
    EXPECT_LT(std::max(windows[0].start, windows[1].start), std::min(windows[0].end, windows[1].end));
    EXPECT_EQ(RecordedLines(work.Path() / "host", "record."), static_cast<size_t>(callsPerCaller));

    // A caller that opened nothing runs against the host's own current plug-in, which neither
    // caller replaced.
    UseTokenConfig("fresh");
    const CoreAnswer fresh = SendTo(PortOf(*host), EchoCall());
    EXPECT_GT(fresh.code, 0) << fresh.error;
}

TEST(RemotePlugins, RoundRobinWithoutPreloadThenAHostKilled) {
    Hosts hosts(3, HostAllowingRecordPlugin(false));
    UseRouteTo(hosts, spreadKey, "round_robin");
    const auto send = [](Message message) { return SendToKey(spreadKey, std::move(message)); };

    const CoreAnswer opened = send(GoLoadLibrary(QUORVEL_RECORD_PLUGIN));
    ASSERT_GT(opened.code, 0) << opened.error;
    constexpr int calls = 60;
    for (int i = 0; i < calls; ++i) {
        const CoreAnswer answer = send(Record("rr." + std::to_string(i), 0));
        ASSERT_GT(answer.code, 0) << "call " << i << ": " << answer.error;
    }
    int serving = 0;
    size_t recorded = 0;
    for (int i = 0; i < hosts.Count(); ++i) {
        serving += hosts.Calls(i).empty() ? 0 : 1;
        recorded += hosts.Calls(i).size();
    }
    EXPECT_EQ(recorded, static_cast<size_t>(calls));
    EXPECT_GE(serving, 2) << "round_robin used one host only";

    // Another plug-in: the record plug-in is no longer current, wherever a call lands.
    ASSERT_GT(send(GoLoadLibrary(QUORVEL_SAMPLE_PLUGIN)).code, 0);
    for (int i = 0; i < 30; ++i) {
        const CoreAnswer answer = send(EchoCall());
        ASSERT_GT(answer.code, 0) << "call " << i << ": " << answer.error;
    }
    EXPECT_EQ(send(Record("after.switch", 0)).code, bridgeFailed);

    // The caller's plug-in outlives any host. The channel learns of the killed host from the
    // first call it gives it, which fails with -6; every other call is answered.
    hosts.Process(0).Signal(SIGKILL);
    EXPECT_EQ(hosts.Process(0).WaitForExit(5s), 128 + SIGKILL);
    int unreachable = 0;
    for (int i = 0; i < 30; ++i) {
        const CoreAnswer answer = send(EchoCall());
        if (answer.code == hostUnreachable && unreachable++ < 2) {
            continue;
        }
        ASSERT_GT(answer.code, 0) << "call " << i << " after the kill: " << answer.error;
    }
}

// The next call succeeds: the restarted host opens the plug-in the caller remembers.
TEST(RemotePlugins, HostRestartedBetweenLoadAndCall) {
    Hosts hosts(1, HostAllowingRecordPlugin(false));
    UseRouteTo(hosts, firstKey, "pick_first");

    const CoreAnswer opened = SendToKey(firstKey, GoLoadLibrary(QUORVEL_RECORD_PLUGIN));
    ASSERT_GT(opened.code, 0) << opened.error;
    ASSERT_GT(SendToKey(firstKey, Record("before", 0)).code, 0);
    hosts.Process(0).Signal(SIGTERM);
    ASSERT_EQ(hosts.Process(0).WaitForExit(15s), 0) << hosts.Process(0).Log();
    hosts.Restart(0);

    CoreAnswer after;
    WaitUntil(
        [&] {
            after = SendToKey(firstKey, Record("after", 0));
            return after.code != hostUnreachable;
        },
        20s);
    EXPECT_GT(after.code, 0) << after.error;
    EXPECT_EQ(hosts.Calls(0), (std::vector<std::string>{"before", "after"}));
}

// A Go call as a caller of its own making sends it: the plug-in named in the metadata.
grpc::Status SendNamingPlugin(const HostProcess& host, const std::string& plugin) {
    const auto stub = quorvel::v1::Bridge::NewStub(grpc::CreateChannel(host.Address(), grpc::InsecureChannelCredentials()));
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + 10s);
    context.AddMetadata("authorization", std::string("Bearer ") + token);
    context.AddMetadata("quorvel-go-plugin-bin", plugin);
    const Message message = EchoCall();
    quorvel::v1::SendRequest request;
    request.set_message(message.data(), message.size());
    quorvel::v1::SendResponse response;
    return stub->Send(&context, request, &response);
}

TEST(RemotePlugins, RememberedPluginFollowsOpensAndTheAllowList) {
    TempDirectory work;
    const fs::path allowed = work.Path() / "allowed";
    const fs::path outside = work.Path() / "outside";
    for (const auto& folder : {allowed, outside}) {
        fs::create_directory(folder);
    }
    fs::copy_file(QUORVEL_RECORD_PLUGIN, allowed / "record.so");
    fs::copy_file(QUORVEL_RECORD_PLUGIN, outside / "record.so");
    HostOptions options;
    options.preloadPlugins = false;
    // The host's own current plug-in is the sample; the record plug-in is opened only from a copy.
    options.extraPreloaded = {QUORVEL_SAMPLE_PLUGIN};
    options.extraAllowed = {allowed.string()};
    options.extraArguments = {"--log-go-plugins"};
    Hosts hosts(1, options);
    HostProcess& host = hosts.Process(0);
    UseRouteTo(hosts, firstKey, "pick_first");
    const auto send = [](Message message) { return SendToKey(firstKey, std::move(message)); };

    // After a failed open no plug-in is current, not even the host's own.
    ASSERT_GT(send(GoLoadLibrary(QUORVEL_SAMPLE_PLUGIN)).code, 0);
    EXPECT_GT(send(EchoCall()).code, 0);
    EXPECT_EQ(send(GoLoadLibrary(QUORVEL_FIXTURE_LOADABLE)).code, bridgeFailed);
    EXPECT_EQ(send(EchoCall()).code, bridgeFailed);

    // A plug-in refused at opening is never used: the caller keeps the one it had.
    ASSERT_GT(send(GoLoadLibrary(QUORVEL_SAMPLE_PLUGIN)).code, 0);
    EXPECT_EQ(send(GoLoadLibrary((outside / "record.so").string())).code, refusedByHost);
    EXPECT_GT(send(EchoCall()).code, 0);
    EXPECT_EQ(send(Record("refused", 0)).code, bridgeFailed);

    // Opened from the allowed folder, then swapped for a link to outside, then removed: the
    // host refuses it rather than open anything outside.
    ASSERT_GT(send(GoLoadLibrary((allowed / "record.so").string())).code, 0);
    EXPECT_GT(send(Record("opened", 0)).code, 0);
    fs::remove(allowed / "record.so");
    fs::create_symlink(outside / "record.so", allowed / "record.so");
    const CoreAnswer swapped = send(Record("swapped", 0));
    EXPECT_EQ(swapped.code, refusedByHost) << swapped.error;
    EXPECT_NE(swapped.error.find("Go plug-in refused: its path lies outside every --allow-load directory"),
              std::string::npos)
        << swapped.error;
    fs::remove(allowed / "record.so");
    const CoreAnswer removed = send(Record("removed", 0));
    EXPECT_EQ(removed.code, refusedByHost) << removed.error;
    EXPECT_EQ(hosts.Calls(0), std::vector<std::string>{"opened"});

    // A plug-in named by a caller of its own making gets the same check.
    for (const std::string& named : {(outside / "record.so").string(), std::string("record.so"),
                                     (allowed / ".." / "outside" / "record.so").string()}) {
        EXPECT_EQ(SendNamingPlugin(host, named).error_code(), grpc::StatusCode::PERMISSION_DENIED) << named;
    }
    EXPECT_TRUE(SendNamingPlugin(host, QUORVEL_SAMPLE_PLUGIN).ok());
    EXPECT_TRUE(WaitUntil([&] { return host.Log().find("the caller's current Go plug-in refused") != std::string::npos; }, 5s));
    EXPECT_TRUE(WaitUntil([&] { return host.Log().find("ran against " + std::string(QUORVEL_SAMPLE_PLUGIN)) != std::string::npos; }, 5s))
        << host.Log();
}

}  // namespace
}  // namespace QuorvelRemoteTest
