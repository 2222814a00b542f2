// The remote route under network faults (remote.netfault.*), made by a fault proxy of the
// test's own (FaultProxy) between the native core and its hosts, or by signals to a host:
// reconnecting after a fault that fails fast, leaving a black-holed host of a round_robin
// route and taking it back, and no call carried out after its caller gave up on a slow link.
// Load comes from four callers of the test process; every call is accounted for (its time
// bounded by its deadline, none run twice, no answer to another caller). Each test prints
// the times it measured.
//
// The native core reads its client configuration once per process, so each test runs in a
// process of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <iostream>

#include "FaultProxy.h"
#include "SpreadSupport.h"

namespace QuorvelRemoteTest {
namespace {

using Mode = FaultProxy::Mode;
using std::chrono::milliseconds;

constexpr int callers = 4;

int64_t UnixMsNow() {
    return std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

long long Ms(Clock::duration duration) {
    return std::chrono::duration_cast<milliseconds>(duration).count();
}

// The client configuration: the token, the deadline and the routes, key to target.
void UseRoutes(const std::string& name, int deadlineMs,
               const std::vector<std::tuple<std::string, std::string, std::string>>& routes) {
    std::string json = R"({"token_file": ")" + SharedFiles::Instance().TokenFile().string() +
                       R"(", "deadline_ms": )" + std::to_string(deadlineMs) + R"(, "routes": {)";
    for (size_t i = 0; i < routes.size(); ++i) {
        const auto& [key, target, lb] = routes[i];
        json += (i == 0 ? "" : ", ") + ("\"" + key + "\": {\"target\": \"" + target + "\", \"lb\": \"" + lb + "\"}");
    }
    UseConfig(name, json + "}}");
}

std::string KeyText(const RouteKey& key) {
    return std::to_string(key[0]) + "." + std::to_string(key[1]) + "." + std::to_string(key[2]) + "." +
           std::to_string(key[3]) + ":" + std::to_string(keyPort);
}

// Four callers calling one route's key back to back until stopped.
class Load {
public:
    Load(const std::string& name, const RouteKey& key, size_t paddingBytes = 0) : threads(stop) {
        for (int caller = 0; caller < callers; ++caller) {
            threads.Start([this, caller, name, &key, paddingBytes] {
                results[caller] =
                    CallUntil(name + std::to_string(caller), caller, 0, stop, 1'000'000, key, paddingBytes);
            });
        }
    }

    std::vector<Call> Stop() {
        threads.StopAndJoin();
        std::vector<Call> all;
        for (const auto& result : results) {
            all.insert(all.end(), result.begin(), result.end());
        }
        return all;
    }

private:
    std::atomic<bool> stop{false};
    std::array<std::vector<Call>, callers> results;
    JoinedThreads threads;
};

void Append(std::vector<Call>& all, const std::vector<Call>& more) {
    all.insert(all.end(), more.begin(), more.end());
}

// Calls a host carried out between two moments (milliseconds since the Unix epoch).
size_t RunsBetween(const Hosts& hosts, int host, int64_t from, int64_t to) {
    const auto runs = hosts.Runs(host);
    return static_cast<size_t>(std::count_if(runs.begin(), runs.end(),
                                             [&](const auto& run) { return run.unixMs >= from && run.unixMs < to; }));
}

// A fault that fails fast, and how it is mended. Mend gives the moment the fault was gone.
struct FastFault {
    std::string name;
    const RouteKey& key;
    std::function<void()> make;
    std::function<Clock::time_point()> mend;
};

TEST(RemoteNetFault, ReconnectsWithinTheBackoffAfterAResetADroppedProxyAndARestartedHost) {
    constexpr int deadlineMs = 1500;
    Hosts hosts(1);
    FaultProxy proxy("127.0.0.1", Hosts::Address(0), hosts.Port(0));
    UseRoutes("reconnect", deadlineMs,
              {{KeyText(spreadKey), "ipv4:127.0.0.1:" + std::to_string(proxy.Port()), "pick_first"},
               {KeyText(firstKey), hosts.Target(), "pick_first"}});

    const std::vector<FastFault> faults = {
        {"every connection reset", spreadKey, [&] { proxy.SetMode(Mode::Reset); },
         [&] {
             proxy.SetMode(Mode::Pass);
             return Clock::now();
         }},
        {"proxy gone (connections reset, connects refused)", spreadKey,
         [&] {
             proxy.StopListening();
             proxy.SetMode(Mode::Reset);
         },
         [&] {
             proxy.SetMode(Mode::Pass);
             proxy.Listen();
             return Clock::now();
         }},
        {"host killed and started again on its port", firstKey,
         [&] {
             hosts.Process(0).Signal(SIGKILL);
             EXPECT_EQ(hosts.Process(0).WaitForExit(5s), 128 + SIGKILL);
         },
         [&] {
             hosts.Restart(0);
             return Clock::now();
         }},
    };
    std::vector<Call> all;
    for (const FastFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        Load load(fault.name, fault.key);
        std::this_thread::sleep_for(500ms);
        fault.make();
        // Long enough for every caller to meet the fault and the channel to back off.
        std::this_thread::sleep_for(1000ms);
        const int64_t mendedUnixMs = UnixMsNow();
        const auto mendedAt = fault.mend();
        // Up to 8 s, so that a slow recovery is measured too.
        WaitUntil([&] { return RunsBetween(hosts, 0, mendedUnixMs, UnixMsNow() + 1) > 0; }, 8s);
        std::this_thread::sleep_for(200ms);
        const std::vector<Call> calls = load.Stop();
        Append(all, calls);

        std::optional<Clock::duration> recovery;
        for (const Call& call : calls) {
            if (call.start >= mendedAt && call.answer.code > 0 && (!recovery || call.end - mendedAt < *recovery)) {
                recovery = call.end - mendedAt;
            }
        }
        ASSERT_TRUE(recovery.has_value()) << "no call was answered after the fault was mended";
        std::cout << fault.name << ": first answer " << Ms(*recovery) << " ms after the fault was mended\n";
        EXPECT_LE(*recovery, 1500ms);
    }
    ExpectEachCallAccountedFor(all, hosts, milliseconds(deadlineMs));
}

// Three hosts, each behind a fault proxy of its own.
struct ProxiedHosts {
    ProxiedHosts() {
        for (int i = 0; i < hosts.Count(); ++i) {
            proxies.push_back(std::make_unique<FaultProxy>("127.0.0.1", Hosts::Address(i), hosts.Port(i)));
        }
    }

    // The proxies' addresses, in the order of the hosts.
    std::string Target() const {
        std::string target = "ipv4:";
        for (size_t i = 0; i < proxies.size(); ++i) {
            target += (i == 0 ? "" : ",") + ("127.0.0.1:" + std::to_string(proxies[i]->Port()));
        }
        return target;
    }

    Hosts hosts{3};
    std::vector<std::unique_ptr<FaultProxy>> proxies;
};

// A fault that silences one host of three, and how it is mended.
struct SilentFault {
    std::string name;
    int victim;
    std::function<void()> make;
    std::function<void()> mend;
};

TEST(RemoteNetFault, RoundRobinLeavesABlackHoledHostAndTakesItBack) {
    constexpr int deadlineMs = 1500;
    constexpr auto leaveWithin = 2000ms;
    constexpr auto faultLasts = 3500ms;
    ProxiedHosts proxied;
    Hosts& hosts = proxied.hosts;
    auto& proxies = proxied.proxies;
    UseRoutes("blackhole", deadlineMs, {{KeyText(spreadKey), proxied.Target(), "round_robin"}});

    const std::vector<SilentFault> faults = {
        {"connection stalled", 0, [&] { proxies[0]->SetMode(Mode::Stall); },
         [&] { proxies[0]->SetMode(Mode::Pass); }},
        {"host stopped (SIGSTOP)", 1, [&] { hosts.Process(1).Signal(SIGSTOP); },
         [&] { hosts.Process(1).Signal(SIGCONT); }},
    };
    std::vector<Call> all;
    for (const SilentFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        Load load(fault.name, spreadKey);
        ASSERT_TRUE(WaitUntil(
            [&] {
                return RunsBetween(hosts, 0, UnixMsNow() - 300, UnixMsNow()) > 0 &&
                       RunsBetween(hosts, 1, UnixMsNow() - 300, UnixMsNow()) > 0 &&
                       RunsBetween(hosts, 2, UnixMsNow() - 300, UnixMsNow()) > 0;
            },
            5s))
            << "not every host is given calls";
        const int64_t baselineFrom = UnixMsNow();
        std::this_thread::sleep_for(1000ms);
        const int64_t faultUnixMs = UnixMsNow();
        const auto faultAt = Clock::now();
        fault.make();
        std::this_thread::sleep_for(faultLasts);
        const int64_t mendUnixMs = UnixMsNow();
        fault.mend();
        const bool takenBack = WaitUntil(
            [&] { return RunsBetween(hosts, fault.victim, mendUnixMs, UnixMsNow() + 1) > 0; }, 2000ms);
        const auto takenBackAfter = UnixMsNow() - mendUnixMs;
        const std::vector<Call> calls = load.Stop();
        Append(all, calls);

        // Traffic left the victim: every call made from 2 s into the fault on was answered.
        Clock::time_point lastFailed = faultAt;
        for (const Call& call : calls) {
            if (call.answer.code <= 0 && call.start >= faultAt) {
                lastFailed = std::max(lastFailed, call.start);
            }
            if (call.start >= faultAt + leaveWithin && call.start < faultAt + faultLasts) {
                EXPECT_GT(call.answer.code, 0) << call.name << ": " << call.answer.error;
            }
        }
        // The healthy hosts kept at least half their rate once the victim was left.
        const int64_t laterFrom = faultUnixMs + leaveWithin.count();
        for (int i = 0; i < hosts.Count(); ++i) {
            if (i == fault.victim) {
                continue;
            }
            const double baseline =
                double(RunsBetween(hosts, i, baselineFrom, faultUnixMs)) / double(faultUnixMs - baselineFrom);
            const double during =
                double(RunsBetween(hosts, i, laterFrom, mendUnixMs)) / double(mendUnixMs - laterFrom);
            std::cout << fault.name << ": host " << i << " served " << int(baseline * 1000) << " calls/s before, "
                      << int(during * 1000) << " calls/s from " << leaveWithin.count() << " ms into the fault\n";
            EXPECT_GE(during, baseline / 2) << "host " << i;
        }
        std::cout << fault.name << ": last failed call started " << Ms(lastFailed - faultAt)
                  << " ms into the fault; host taken back " << takenBackAfter << " ms after the fault ended\n";
        EXPECT_TRUE(takenBack) << "the host was given no call within 2 s of its return";
    }
    ExpectEachCallAccountedFor(all, hosts, milliseconds(deadlineMs));
}

// pick_first sends every call to the first host. When that host goes silent, keepalive closes
// its connection and the channel tries the hosts in order again: the silent one holds each
// attempt for the connect timeout (3 s), then the next host takes the calls, and keeps them.
TEST(RemoteNetFault, PickFirstMovesOffABlackHoledHost) {
    constexpr int deadlineMs = 1500;
    ProxiedHosts proxied;
    UseRoutes("pickfirst", deadlineMs, {{KeyText(firstKey), proxied.Target(), "pick_first"}});

    Load load("first", firstKey);
    ASSERT_TRUE(WaitUntil([&] { return RunsBetween(proxied.hosts, 0, UnixMsNow() - 300, UnixMsNow()) > 0; }, 5s));
    const auto faultAt = Clock::now();
    proxied.proxies[0]->SetMode(Mode::Stall);
    const int64_t faultUnixMs = UnixMsNow();
    const bool moved = WaitUntil(
        [&] {
            return RunsBetween(proxied.hosts, 1, faultUnixMs, UnixMsNow() + 1) +
                       RunsBetween(proxied.hosts, 2, faultUnixMs, UnixMsNow() + 1) >
                   0;
        },
        8s);
    const auto movedAfter = Clock::now() - faultAt;
    std::this_thread::sleep_for(500ms);
    proxied.proxies[0]->SetMode(Mode::Pass);
    std::this_thread::sleep_for(500ms);
    const std::vector<Call> calls = load.Stop();
    std::cout << "pick_first: calls went to another host " << Ms(movedAfter) << " ms into the fault\n";
    EXPECT_TRUE(moved) << "the calls stayed with the silent host";
    ExpectEachCallAccountedFor(calls, proxied.hosts, milliseconds(deadlineMs));
}

TEST(RemoteNetFault, NoCallRunsAfterItsCallerGaveUpOnASlowLink) {
    constexpr int deadlineMs = 1000;
    constexpr size_t requestBytes = 64 * 1024;
    // A host on the same clock as its callers needs no skew tolerance.
    HostOptions options;
    options.extraArguments = {"--deadline-skew-ms", "0"};
    Hosts hosts(1, options);
    FaultProxy proxy("127.0.0.1", Hosts::Address(0), hosts.Port(0));
    // Four callers' requests take about 1.3 s to cross: some arrive in time, some too late.
    proxy.SetBytesPerSecond(200 * 1024);
    UseRoutes("slowlink", deadlineMs,
              {{KeyText(spreadKey), "ipv4:127.0.0.1:" + std::to_string(proxy.Port()), "pick_first"}});

    Load load("slow", spreadKey, requestBytes);
    std::this_thread::sleep_for(4000ms);
    const std::vector<Call> calls = load.Stop();
    // What is still on its way arrives at once, long after its caller gave up.
    proxy.SetBytesPerSecond(0);
    std::this_thread::sleep_for(500ms);

    std::map<std::string, const Call*> byName;
    for (const Call& call : calls) {
        byName[call.name] = &call;
    }
    size_t ran = 0;
    size_t late = 0;
    for (const auto& run : hosts.Runs(0)) {
        const auto found = byName.find(run.name);
        ASSERT_NE(found, byName.end()) << run.name;
        // The caller's deadline counts from a moment a little after the test's start time;
        // the host checks it just before the bridge starts the call.
        const int64_t deadline = found->second->startUnixMs + deadlineMs + 50;
        ++ran;
        if (run.unixMs > deadline) {
            ++late;
            ADD_FAILURE() << run.name << " ran " << run.unixMs - deadline << " ms after its caller's deadline (code "
                          << found->second->answer.code << ")";
        }
    }
    const auto gaveUp = std::count_if(calls.begin(), calls.end(),
                                      [](const Call& call) { return call.answer.code == deadlineExceeded; });
    const auto cutOff = std::count_if(calls.begin(), calls.end(),
                                      [](const Call& call) { return call.answer.code == hostUnreachable; });
    std::cout << calls.size() << " calls, " << gaveUp << " given up by their callers (-8), " << cutOff
              << " cut off (-6); " << ran
              << " Records ran on the host, " << late << " after their caller's deadline\n";
    EXPECT_GT(gaveUp, 0) << "the link was not slow enough to test anything";
    ExpectEachCallAccountedFor(calls, hosts, milliseconds(deadlineMs));
}

}  // namespace
}  // namespace QuorvelRemoteTest
