// The packaged unit's TasksMax, MemoryMax and LimitNOFILE against the host at its default
// limits. Without a cgroup of its own to run in, the test gives the host the unit's
// LimitNOFILE as its RLIMIT_NOFILE and checks its threads and peak memory against TasksMax
// and MemoryMax, sampled while every limit of the host is reached at once: health watches
// past their cap, slow clients on the metrics page past theirs, and heavy calls past the
// memory in flight. A good caller is answered all along.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "AttackSupport.h"
#include "core/definitions/WireFormat.h"

namespace QuorvelHostTest {
namespace {

namespace fs = std::filesystem;
using grpc::StatusCode;

constexpr unsigned char cpp = QUORVEL_WIRE_RUNTIME_CPP;

struct UnitLimits {
    int tasks = 0;
    int64_t memoryBytes = 0;
    int files = 0;
};

// As written in the unit: TasksMax=N, MemoryMax=N[KMG], LimitNOFILE=N.
UnitLimits ReadUnitLimits() {
    UnitLimits limits;
    std::ifstream unit(QUORVEL_HOST_UNIT_FILE);
    for (std::string line; std::getline(unit, line);) {
        const auto equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "TasksMax") {
            limits.tasks = std::stoi(value);
        } else if (key == "LimitNOFILE") {
            limits.files = std::stoi(value);
        } else if (key == "MemoryMax") {
            const int shift = value.ends_with('G') ? 30 : value.ends_with('M') ? 20 : value.ends_with('K') ? 10 : 0;
            limits.memoryBytes = std::stoll(value) << shift;
        }
    }
    return limits;
}

TEST(HostAttackUnit, ServesGoodCallersWithEveryLimitReachedWithinTheUnitsLimits) {
    const UnitLimits unit = ReadUnitLimits();
    ASSERT_GT(unit.tasks, 0);
    ASSERT_GT(unit.memoryBytes, 0);
    ASSERT_GT(unit.files, 0);
    const AttackFiles files;
    rlimit ours{};
    getrlimit(RLIMIT_NOFILE, &ours);
    const rlimit units{static_cast<rlim_t>(unit.files), static_cast<rlim_t>(unit.files)};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &units), 0);
    // The unit test opens watches past the cap; a cap of 100 keeps that quick.
    const auto host = files.StartHost({"--max-health-watches", "100"});
    setrlimit(RLIMIT_NOFILE, &ours);
    const int metricsPort = MetricsPort(*host);
    const HostClient client(host->Address(), attackToken);
    ASSERT_TRUE(client.Send(LoadLibrary(cpp, files.Marker())).status.ok());

    ProcessUse peak;
    std::atomic<bool> attacking{true};
    auto sampler = std::async(std::launch::async, [&] {
        while (attacking) {
            const ProcessUse now = UseOf(host->Pid());
            peak.threads = std::max(peak.threads, now.threads);
            peak.openFiles = std::max(peak.openFiles, now.openFiles);
            peak.peakResidentBytes = std::max(peak.peakResidentBytes, now.peakResidentBytes);
            std::this_thread::sleep_for(20ms);
        }
    });
    // Past --max-health-watches and --metrics-max-connections (32).
    Watches watches(host->Address(), 120);
    SlowClients slow(metricsPort, 40);
    // Calls of 4 MiB (a LoadLibrary of the slow library with a long string, each estimated at
    // 24 MiB) from 48 threads: all wait for its first load, which takes 2 s, so they pass
    // --max-memory-in-flight-bytes (1 GiB) at 43 at once; afterwards they are cheap.
    const Message heavy = PaddedLoad(files.Slow(), (4 << 20) - 4096);
    std::atomic<int> heavyCarriedOut{0};
    std::atomic<int> heavyRefused{0};
    std::vector<std::future<void>> callers;
    const auto until = std::chrono::steady_clock::now() + 4s;
    for (int i = 0; i < 48; ++i) {
        callers.push_back(std::async(std::launch::async, [&] {
            while (std::chrono::steady_clock::now() < until) {
                const StatusCode code = client.Send(heavy, 30s).status.error_code();
                ++(code == StatusCode::RESOURCE_EXHAUSTED ? heavyRefused : heavyCarriedOut);
            }
        }));
    }
    int good = 0;
    int goodAnswered = 0;
    while (std::chrono::steady_clock::now() < until) {
        slow.Trickle();
        ++good;
        grpc::health::v1::HealthCheckResponse::ServingStatus status{};
        goodAnswered += client.Send(LoadLibrary(cpp, files.Marker()), 10s).status.ok() &&
                                client.Check("", &status).ok() && !GetMetricsPage(metricsPort, 10s).empty()
                            ? 1
                            : 0;
        std::this_thread::sleep_for(100ms);
    }
    for (auto& caller : callers) {
        caller.get();
    }
    EXPECT_EQ(watches.Serving(10s), 100);
    attacking = false;
    sampler.get();

    std::cout << "host at its limits: " << peak.threads << " threads (TasksMax " << unit.tasks << "), "
              << peak.openFiles << " files (LimitNOFILE " << unit.files << "), peak " << (peak.peakResidentBytes >> 20)
              << " MiB (MemoryMax " << (unit.memoryBytes >> 20) << " MiB); heavy calls: " << heavyCarriedOut
              << " carried out, " << heavyRefused << " refused\n";
    EXPECT_EQ(goodAnswered, good);
    EXPECT_GT(heavyCarriedOut, 0);
    EXPECT_LT(peak.threads, unit.tasks);
    EXPECT_LT(peak.openFiles, unit.files);
#ifndef __SANITIZE_THREAD__
    // ThreadSanitizer's shadow memory counts in the host's resident size several times over;
    // the memory bound is checked in the other builds.
    EXPECT_LT(peak.peakResidentBytes, unit.memoryBytes);
#endif
    EXPECT_EQ(host->WaitForExit(0ms), -1) << host->Log();
}

}  // namespace
}  // namespace QuorvelHostTest
