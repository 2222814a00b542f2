// Several quorvel-host processes behind one route of the client configuration, balanced by
// gRPC (round_robin over 127.0.0.2, 127.0.0.3 and 127.0.0.4): calls spread over every host; a
// host killed under load and restarted; every host down.
//
// A caller's calls alternate between two kinds. Record, of the record plug-in, leaves the
// call's name in the serving host's calls.log: the test counts each host's share, and checks
// that every such call was carried out once at most, and exactly once when it was answered.
// A C++ LoadLibrary carries a writer mark of its own (caller in the top two bits, call in the
// rest), which the C++ bridge answers with: an answer that reached the wrong caller shows.
//
// The native core reads its client configuration once per process, on the first remote call,
// so each test names its own after starting its hosts, and runs in a process of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "QuorvelWireBuilder.h"
#include "RemoteTestSupport.h"

namespace QuorvelRemoteTest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int hostUnreachable = -6;
constexpr int deadlineExceeded = -8;
constexpr int deadlineMs = 5000;
// What a call may take beyond its deadline: scheduling on a loaded 2-core machine.
constexpr auto slack = 1000ms;

// Each host preloads the sample plug-in, then the record plug-in, which is current.
HostOptions RecordHostOptions() {
    HostOptions options;
    options.extraPreloaded = {QUORVEL_RECORD_PLUGIN};
    return options;
}

// Names the configuration of this process: the token, the deadline and two routes over the
// hosts, round_robin for spreadKey and the default (pick_first) for firstKey.
void UseRoutesTo(const Hosts& hosts) {
    const fs::path config = SharedFiles::Instance().TokenFile().parent_path() / "routes.json";
    std::ofstream(config) << R"({"token_file": ")" << SharedFiles::Instance().TokenFile().string()
                          << R"(", "deadline_ms": )" << deadlineMs << R"(, "routes": {
        "192.0.2.10:7001": {"target": ")"
                          << hosts.Target() << R"(", "lb": "round_robin"},
        "192.0.2.11:7001": {"target": ")"
                          << hosts.Target() << R"("}}})";
    setenv("QUORVEL_CORE_CONFIG", config.c_str(), 1);
}

struct Call {
    std::string name;
    int mark = -1;  // the writer mark of a C++ LoadLibrary; -1 for a Record
    CoreAnswer answer;
    Clock::time_point start;
    Clock::time_point end;
};

Call MakeCall(const std::string& name, int delayMs, const unsigned char (&key)[4]) {
    Call call{name, -1, {}, Clock::now(), {}};
    call.answer = NativeCore::Instance().Send(ToKey(Record(name, delayMs), key));
    call.end = Clock::now();
    return call;
}

Call MakeMarkedCall(const std::string& name, int mark) {
    Call call{name, mark, {}, Clock::now(), {}};
    call.answer = NativeCore::Instance().Send(
        ToKey(CppLoadLibrary(QUORVEL_FIXTURE_LOADABLE, static_cast<unsigned char>(mark)), spreadKey));
    call.end = Clock::now();
    return call;
}

// One caller's calls (caller 0 to 3), one after the other, Record and marked LoadLibrary in
// turn, until `stop` or `maxCalls`.
std::vector<Call> CallUntil(const std::string& name, int caller, int delayMs, const std::atomic<bool>& stop,
                            int maxCalls) {
    std::vector<Call> calls;
    for (int i = 0; i < maxCalls && !stop; ++i) {
        const std::string callName = name + "." + std::to_string(i);
        calls.push_back(i % 2 == 0 ? MakeCall(callName, delayMs, spreadKey)
                                   : MakeMarkedCall(callName, caller * 64 + i % 64));
    }
    return calls;
}

// Which hosts carried out each call, by name.
std::map<std::string, std::vector<int>> HostsOfCalls(const Hosts& hosts) {
    std::map<std::string, std::vector<int>> served;
    for (int i = 0; i < Hosts::count; ++i) {
        for (const auto& name : hosts.Calls(i)) {
            served[name].push_back(i);
        }
    }
    return served;
}

// Every call came back within its deadline with an answer or an error code. An answered
// Record was carried out exactly once, a failed one at most once (on a host killed while it
// ran); no answer came twice; no host ran a call nobody made. An answered LoadLibrary holds
// its own call's mark.
void ExpectEachCallAccountedFor(const std::vector<Call>& calls, const Hosts& hosts) {
    auto served = HostsOfCalls(hosts);
    std::set<Message> answers;
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        EXPECT_LE(call.end - call.start, std::chrono::milliseconds(deadlineMs) + slack);
        const size_t times = served.contains(call.name) ? served[call.name].size() : 0;
        if (call.answer.code > 0 && call.mark >= 0) {
            const Message& response = call.answer.response;
            EXPECT_TRUE(response.size() > QUORVEL_WIRE_OFFSET_RUNTIME_VERSION &&
                        response[QUORVEL_WIRE_OFFSET_RUNTIME_VERSION] == call.mark)
                << "the answer of another call: " << Hex(response);
        } else if (call.answer.code > 0) {
            EXPECT_EQ(times, 1u);
            EXPECT_TRUE(EndsWithReferenceKey(call.answer.response)) << Hex(call.answer.response);
            EXPECT_TRUE(answers.insert(call.answer.response).second) << "an answer came twice";
        } else {
            EXPECT_TRUE(call.answer.code == hostUnreachable || call.answer.code == deadlineExceeded)
                << call.answer.code << ": " << call.answer.error;
            EXPECT_LE(times, 1u);
        }
        served.erase(call.name);
    }
    for (const auto& [name, where] : served) {
        ADD_FAILURE() << "host " << where.front() << " carried out " << name << ", which nobody called";
    }
}

TEST(RemoteSpread, RoundRobinGivesEveryHostAShareAndPickFirstKeepsToOne) {
    Hosts hosts(RecordHostOptions());
    UseRoutesTo(hosts);

    constexpr int callers = 4;
    constexpr int callsEach = 150;
    const std::atomic<bool> never{false};
    std::vector<std::vector<Call>> results(callers);
    std::vector<std::thread> threads;
    for (int caller = 0; caller < callers; ++caller) {
        threads.emplace_back(
            [&, caller] { results[caller] = CallUntil("c" + std::to_string(caller), caller, 0, never, callsEach); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::vector<Call> all;
    for (const auto& result : results) {
        all.insert(all.end(), result.begin(), result.end());
    }
    for (const Call& call : all) {
        ASSERT_GT(call.answer.code, 0) << call.name << ": " << call.answer.error;
    }
    ExpectEachCallAccountedFor(all, hosts);
    const auto records = std::count_if(all.begin(), all.end(), [](const Call& call) { return call.mark < 0; });
    for (int i = 0; i < Hosts::count; ++i) {
        // round_robin takes the hosts in turn; half a fair share leaves room for timing.
        EXPECT_GE(static_cast<long>(hosts.Calls(i).size()), records / Hosts::count / 2) << "host " << i;
    }

    // pick_first, the default: every call to the first host of the list that answers.
    for (int i = 0; i < 30; ++i) {
        const Call call = MakeCall("first." + std::to_string(i), 0, firstKey);
        ASSERT_GT(call.answer.code, 0) << call.answer.error;
    }
    for (int i = 0; i < Hosts::count; ++i) {
        const auto calls = hosts.Calls(i);
        const auto first =
            std::count_if(calls.begin(), calls.end(), [](const auto& name) { return name.starts_with("first."); });
        EXPECT_EQ(first, i == 0 ? 30 : 0) << "host " << i;
    }
}

// Threads that are stopped and joined however the test ends.
class JoinedThreads {
public:
    explicit JoinedThreads(std::atomic<bool>& stop) : stop(stop) {}
    ~JoinedThreads() { StopAndJoin(); }

    void Start(std::function<void()> work) { threads.emplace_back(std::move(work)); }
    void StopAndJoin() {
        stop = true;
        for (auto& thread : threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

private:
    std::atomic<bool>& stop;
    std::vector<std::thread> threads;
};

bool HasCallStartingWith(const std::vector<std::string>& names, const std::string& prefix, size_t from = 0) {
    return std::any_of(names.begin() + static_cast<long>(std::min(from, names.size())), names.end(),
                       [&](const auto& name) { return name.starts_with(prefix); });
}

TEST(RemoteSpread, HostKilledUnderLoadThenRestartedThenEveryHostDown) {
    Hosts hosts(RecordHostOptions());
    UseRoutesTo(hosts);
    constexpr int victim = 0;

    // Steady load: each caller's calls take 5 ms on the host.
    constexpr int callers = 4;
    std::atomic<bool> stop{false};
    std::vector<std::vector<Call>> results(callers);
    // Slow calls (3 s on the host) until one of them runs on the victim: it is in flight there
    // when the victim is killed. Each lands on the victim one time in three.
    std::vector<Call> slowCalls(24);
    size_t slowStarted = 0;
    JoinedThreads threads(stop);
    for (int caller = 0; caller < callers; ++caller) {
        threads.Start(
            [&, caller] { results[caller] = CallUntil("load" + std::to_string(caller), caller, 5, stop, 5000); });
    }
    ASSERT_TRUE(WaitUntil([&] { return hosts.Calls(victim).size() >= 20; }, 10s));
    const auto slowOnVictim = [&] { return HasCallStartingWith(hosts.Calls(victim), "slow."); };
    for (; slowStarted < slowCalls.size() && !slowOnVictim(); ++slowStarted) {
        threads.Start([&, i = slowStarted] { slowCalls[i] = MakeCall("slow." + std::to_string(i), 3000, spreadKey); });
        WaitUntil(slowOnVictim, 300ms);
    }
    ASSERT_TRUE(slowOnVictim());
    const auto killedAt = Clock::now();
    hosts.Process(victim).Signal(SIGKILL);
    EXPECT_EQ(hosts.Process(victim).WaitForExit(5s), 128 + SIGKILL);

    // The other hosts carry the load meanwhile. Then the victim comes back on its address and
    // port, and is given calls again once the channel has reconnected to it.
    std::this_thread::sleep_for(1500ms);
    const auto settledAt = killedAt + 1000ms;
    const size_t victimCallsBefore = hosts.Calls(victim).size();
    hosts.Restart(victim);
    const auto restartedAt = Clock::now();
    EXPECT_TRUE(WaitUntil([&] { return HasCallStartingWith(hosts.Calls(victim), "load", victimCallsBefore); }, 20s))
        << "the restarted host was given no call";
    threads.StopAndJoin();

    std::vector<Call> all;
    for (const auto& result : results) {
        all.insert(all.end(), result.begin(), result.end());
    }
    all.insert(all.end(), slowCalls.begin(), slowCalls.begin() + static_cast<long>(slowStarted));
    ExpectEachCallAccountedFor(all, hosts);

    const auto served = HostsOfCalls(hosts);
    for (const Call& call : all) {
        SCOPED_TRACE(call.name);
        const bool onVictim = served.contains(call.name) && served.at(call.name).front() == victim;
        if (call.name.starts_with("slow.") && onVictim) {
            // In flight on the victim: fails at once, long before its 3 s would have passed.
            EXPECT_EQ(call.answer.code, hostUnreachable) << call.answer.error;
            EXPECT_LT(call.end - killedAt, slack);
        } else if (call.start >= settledAt) {
            EXPECT_GT(call.answer.code, 0) << call.answer.error;
        }
    }
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const Call& call) {
        return call.start > settledAt && call.end < restartedAt && call.answer.code > 0;
    })) << "no call was answered while the victim was down";

    // Every host down: each call fails at once, without waiting for its deadline.
    for (int i = 0; i < Hosts::count; ++i) {
        hosts.Process(i).Signal(SIGKILL);
        EXPECT_EQ(hosts.Process(i).WaitForExit(5s), 128 + SIGKILL);
    }
    for (int i = 0; i < 20; ++i) {
        const Call call = MakeCall("down." + std::to_string(i), 0, spreadKey);
        EXPECT_EQ(call.answer.code, hostUnreachable) << call.answer.error;
        EXPECT_LT(call.end - call.start, slack);
        EXPECT_NE(call.answer.error.find("192.0.2.10:7001 (route ipv4:127.0.0.2:"), std::string::npos)
            << call.answer.error;
    }
}

}  // namespace
}  // namespace QuorvelRemoteTest
