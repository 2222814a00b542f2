// Several quorvel-host processes behind one route of the client configuration, balanced by
// gRPC (round_robin over 127.0.0.2, 127.0.0.3 and 127.0.0.4): calls spread over every host; a
// host killed under load and restarted; every host down.
//
// The native core reads its client configuration once per process, on the first remote call,
// so each test names its own after starting its hosts, and runs in a process of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "SpreadSupport.h"

namespace QuorvelRemoteTest {
namespace {

constexpr int deadlineMs = 5000;

// Names the configuration of this process: the token, the deadline and two routes over the
// hosts, round_robin for spreadKey and the default (pick_first) for firstKey.
void UseRoutesTo(const Hosts& hosts) {
    UseConfig("routes", R"({"token_file": ")" + SharedFiles::Instance().TokenFile().string() +
                            R"(", "deadline_ms": )" + std::to_string(deadlineMs) + R"(, "routes": {
        "192.0.2.10:7001": {"target": ")" + hosts.Target() + R"(", "lb": "round_robin"},
        "192.0.2.11:7001": {"target": ")" + hosts.Target() + R"("}}})");
}

TEST(RemoteSpread, RoundRobinGivesEveryHostAShareAndPickFirstKeepsToOne) {
    Hosts hosts;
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
    ExpectEachCallAccountedFor(all, hosts, std::chrono::milliseconds(deadlineMs));
    const auto records = std::count_if(all.begin(), all.end(), [](const Call& call) { return call.mark < 0; });
    for (int i = 0; i < hosts.Count(); ++i) {
        // round_robin takes the hosts in turn; half a fair share leaves room for timing.
        EXPECT_GE(static_cast<long>(hosts.Calls(i).size()), records / hosts.Count() / 2) << "host " << i;
    }

    // pick_first, the default: every call to the first host of the list that answers.
    for (int i = 0; i < 30; ++i) {
        const Call call = MakeCall("first." + std::to_string(i), 0, firstKey);
        ASSERT_GT(call.answer.code, 0) << call.answer.error;
    }
    for (int i = 0; i < hosts.Count(); ++i) {
        const auto calls = hosts.Calls(i);
        const auto first =
            std::count_if(calls.begin(), calls.end(), [](const auto& name) { return name.starts_with("first."); });
        EXPECT_EQ(first, i == 0 ? 30 : 0) << "host " << i;
    }
}

TEST(RemoteSpread, HostKilledUnderLoadThenRestartedThenEveryHostDown) {
    Hosts hosts;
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
    ExpectEachCallAccountedFor(all, hosts, std::chrono::milliseconds(deadlineMs));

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
    for (int i = 0; i < hosts.Count(); ++i) {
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
