#pragma once

// Several quorvel-host processes behind routes of the client configuration, and callers whose
// every call can be accounted for.
//
// A caller's calls alternate between two kinds. Record, of the record plug-in, leaves the
// call's name and the time it ran in the serving host's calls.log: a test counts each host's
// share, and checks that every such call was carried out once at most, and exactly once when
// it was answered. A C++ LoadLibrary carries a writer mark of its own (caller in the top two
// bits, call in the rest), which the C++ bridge answers with: an answer that reached the
// wrong caller shows.
#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "RemoteTestSupport.h"

namespace QuorvelRemoteTest {

using Clock = std::chrono::steady_clock;

constexpr int hostUnreachable = -6;
constexpr int deadlineExceeded = -8;
// What a call may take beyond its deadline: scheduling on a loaded 2-core machine.
constexpr auto slack = 1000ms;
// The header destinations routes stand for. They are only names: nothing is sent there,
// and without a route the plaintext rule would refuse them before connecting.
using RouteKey = unsigned char[4];
constexpr RouteKey spreadKey = {192, 0, 2, 10};
constexpr RouteKey firstKey = {192, 0, 2, 11};
constexpr uint16_t keyPort = 7001;

// Hosts on 127.0.0.2, 127.0.0.3, ..., each in a folder of its own, each preloading the same
// plug-ins (the sample plug-in, then the record plug-in, which is current; none without
// `options.preloadPlugins`), with the extra arguments of `options`.
class Hosts {
public:
    // Started side by side, and stopped so: a host takes seconds to start or stop in a
    // sanitizer build.
    explicit Hosts(int count = 3, HostOptions options = {});
    // Each host still running must stop cleanly on SIGTERM: a sanitizer report makes its exit
    // code non-zero. A stopped host (SIGSTOP) is continued first.
    ~Hosts();

    int Count() const { return static_cast<int>(processes.size()); }
    // Starts host i again on its address and port.
    void Restart(int i);
    HostProcess& Process(int i) { return *processes[i]; }
    static std::string Address(int i) { return "127.0.0." + std::to_string(2 + i); }
    uint16_t Port(int i) const { return ports[i]; }

    // "ipv4:127.0.0.2:<port>,127.0.0.3:<port>,..."
    std::string Target() const;

    // The calls host i carried out, in order, over all its lives: name and when it ran
    // (milliseconds since the Unix epoch).
    struct Run {
        std::string name;
        int64_t unixMs = 0;
    };
    std::vector<Run> Runs(int i) const;
    std::vector<std::string> Calls(int i) const;

private:
    std::filesystem::path folder(int i) const { return work.Path() / ("host" + std::to_string(i)); }
    std::unique_ptr<HostProcess> start(int i, uint16_t port) const;

    HostOptions options;
    TempDirectory work;
    std::vector<std::unique_ptr<HostProcess>> processes;
    std::vector<uint16_t> ports;
};

// Writes `json` as this process's client configuration and names it in QUORVEL_CORE_CONFIG.
// The native core reads it once, on the first remote call.
void UseConfig(const std::string& name, const std::string& json);

// The request, sent over TCP to a route's key.
Message ToKey(Message bytes, const RouteKey& key);

// Record(name, delayMs) on the record plug-in, made larger by `paddingBytes` when not 0.
Message Record(const std::string& name, int delayMs, size_t paddingBytes = 0);

struct Call {
    std::string name;
    int mark = -1;  // the writer mark of a C++ LoadLibrary; -1 for a Record
    CoreAnswer answer;
    Clock::time_point start;
    Clock::time_point end;
    int64_t startUnixMs = 0;
};

Call MakeCall(const std::string& name, int delayMs, const RouteKey& key, size_t paddingBytes = 0);
Call MakeMarkedCall(const std::string& name, int mark, const RouteKey& key = spreadKey);

// One caller's calls (caller 0 to 3), one after the other, Record and marked LoadLibrary in
// turn, until `stop` or `maxCalls`; each Record made larger by `paddingBytes`.
std::vector<Call> CallUntil(const std::string& name, int caller, int delayMs, const std::atomic<bool>& stop,
                            int maxCalls, const RouteKey& key = spreadKey, size_t paddingBytes = 0);

// Which hosts carried out each call, by name.
std::map<std::string, std::vector<int>> HostsOfCalls(const Hosts& hosts);

// Every call came back within its deadline (plus slack) with an answer or an error code. An
// answered Record was carried out exactly once, a failed one at most once (on a host that
// failed while it ran); no answer came twice; no host ran a call nobody made. An answered
// LoadLibrary holds its own call's mark.
void ExpectEachCallAccountedFor(const std::vector<Call>& calls, const Hosts& hosts, std::chrono::milliseconds deadline);

// Waits, at most `limit`, until `done` holds.
template <typename Condition>
bool WaitUntil(Condition done, std::chrono::milliseconds limit) {
    const auto giveUp = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= giveUp) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Threads that are stopped and joined however the test ends.
class JoinedThreads {
public:
    explicit JoinedThreads(std::atomic<bool>& stop) : stop(stop) {}
    ~JoinedThreads() { StopAndJoin(); }

    void Start(std::function<void()> work) { threads.emplace_back(std::move(work)); }
    void StopAndJoin();

private:
    std::atomic<bool>& stop;
    std::vector<std::thread> threads;
};

bool HasCallStartingWith(const std::vector<std::string>& names, const std::string& prefix, size_t from = 0);

}  // namespace QuorvelRemoteTest
