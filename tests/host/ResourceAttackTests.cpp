// quorvel-host under resource attacks: many health watches without a token, messages that
// cost far more memory than their size, slow clients on the metrics port. Each case shows the
// host refusing what is past its limit, counting and logging it, and answering a good client
// within 50 ms at the median while the attack runs.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "AttackSupport.h"
#include "QuorvelWireBuilder.h"

namespace QuorvelHostTest {
namespace {

namespace fs = std::filesystem;
using grpc::StatusCode;
using Health = grpc::health::v1::HealthCheckResponse;

constexpr unsigned char cpp = QUORVEL_WIRE_RUNTIME_CPP;
constexpr unsigned char go = QUORVEL_WIRE_RUNTIME_GO;
constexpr auto goodMedian = 50ms;

// A request for `runtime` holding `count` empty nested commands: 7 bytes each on the wire.
Message EmptyCommands(unsigned char runtime, size_t count) {
    QuorvelWireMessage message = QuorvelWireRequest(runtime, QUORVEL_WIRE_COMMAND_INVOKE_STATIC_METHOD);
    for (size_t i = 0; i < count; ++i) {
        QuorvelWireAddCommand(&message, 0, runtime, QUORVEL_WIRE_COMMAND_VALUE);
    }
    Message bytes(message.bytes, message.bytes + message.length);
    QuorvelWireFree(&message);
    return bytes;
}

TEST(HostAttackResources, HealthWatchesHoldNoThreadAndArePastTheCapRefused) {
    const AttackFiles files;
    const auto host = files.StartHost({"--max-health-watches", "300"});
    const HostClient client(host->Address(), attackToken);
    ASSERT_TRUE(client.Send(LoadLibrary(cpp, files.Marker())).status.ok());
    const auto threadsOfTheHost = [&] { return UseOf(host->Pid()).threads - GrpcExecutorThreads(host->Pid()); };
    const int threadsBefore = threadsOfTheHost();

    Watches watches(host->Address(), 400);
    EXPECT_EQ(watches.Serving(30s), 300);
    EXPECT_EQ(watches.Refused(StatusCode::RESOURCE_EXHAUSTED), 100);
    // Each watch held a thread before: 300 open watches then took 300.
    EXPECT_LE(threadsOfTheHost(), threadsBefore + 10);
    EXPECT_LT(MedianGoodCall(client, files.Marker(), 20), goodMedian);
    const Scrape scrape = ParseMetrics(GetMetricsPage(MetricsPort(*host)));
    EXPECT_EQ(scrape.at(RefusalSeries("health_watch")), 100);
    EXPECT_NE(host->Log().find("more than 300 open health watches"), std::string::npos);
    // Every service waits on the host's own threads: gRPC's callback threads would take the
    // polling from them and wake one of them for each call.
    EXPECT_EQ(ThreadsNamed(host->Pid(), "nexting_thread"), 0);
}

TEST(HostAttackResources, HealthWatchesGiveTheirPlaceBackOnceCancelled) {
    const AttackFiles files;
    const auto host = files.StartHost({"--max-health-watches", "20"});
    {
        Watches first(host->Address(), 20);
        ASSERT_EQ(first.Serving(30s), 20);
    }  // cancelled
    // The host learns of the cancellations a moment after the callers.
    int serving = 0;
    for (int attempt = 0; attempt < 50 && serving < 20; ++attempt) {
        std::this_thread::sleep_for(100ms);
        Watches again(host->Address(), 20);
        serving = again.Serving(30s);
    }
    EXPECT_EQ(serving, 20);
}

// Checks need no token, and each is answered on whichever receiving thread takes it while another
// asks for the next: in a ThreadSanitizer build this shows the hand-overs between them.
TEST(HostAttackResources, HealthChecksFromManyCallersAtOnceAreAllAnswered) {
    const AttackFiles files;
    const auto host = files.StartHost({});
    constexpr int callers = 16;
    constexpr int checksEach = 1000;
    std::atomic<int> serving = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i) {
        threads.emplace_back([&] {
            const HostClient client(host->Address());
            for (int check = 0; check < checksEach; ++check) {
                Health::ServingStatus status{};
                if (client.Check("", &status).ok() && status == Health::SERVING) {
                    serving.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(serving.load(), callers * checksEach);
}

TEST(HostAttackResources, MessagesThatWouldCostTooMuchMemoryAreRefusedAndOthersGoOn) {
    const AttackFiles files;
    const auto host = files.StartHost({});
    const HostClient client(host->Address(), attackToken);
    ASSERT_TRUE(client.Send(LoadLibrary(cpp, files.Marker())).status.ok());
    const int64_t peakBefore = UseOf(host->Pid()).peakResidentBytes;

    // Just under --max-message-bytes (4 MiB): about 600000 empty commands each.
    const size_t count = (4 * 1024 * 1024 - QUORVEL_WIRE_HEADER_LENGTH) / QUORVEL_WIRE_COMMAND_HEADER_LENGTH;
    const Message attacks[] = {EmptyCommands(cpp, count), EmptyCommands(go, count)};
    std::atomic<bool> attacking{true};
    std::atomic<int> refused{0};
    std::atomic<int> notRefused{0};
    std::vector<std::future<void>> attackers;
    for (int i = 0; i < 3; ++i) {
        attackers.push_back(std::async(std::launch::async, [&, i] {
            for (int call = 0; call < 20 && attacking; ++call) {
                const CallResult result = client.Send(attacks[(call + i) % 2], 20s);
                ++(result.status.error_code() == StatusCode::RESOURCE_EXHAUSTED ? refused : notRefused);
            }
        }));
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(MedianGoodCall(client, files.Marker(), 20), goodMedian);
    attacking = false;
    for (auto& attacker : attackers) {
        attacker.get();
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(notRefused, 0);
    // Each such message grew the host by about 460 MiB before, three at once by 1.5 GB; what
    // is left is gRPC's copies of the messages (more in sanitizer builds).
    EXPECT_LT(UseOf(host->Pid()).peakResidentBytes - peakBefore, 200 << 20);

    // A smaller message of the same kind passes the absolute bound, not the one per byte.
    const CallResult small = client.Send(EmptyCommands(cpp, 20000));
    EXPECT_EQ(small.status.error_code(), StatusCode::RESOURCE_EXHAUSTED);
    EXPECT_NE(small.status.error_message().find("over --max-request-memory-factor"), std::string::npos)
        << small.status.error_message();
    // A message as large whose values cost little more than their size is carried out.
    const CallResult large = client.Send(PaddedLoad(files.Marker(), 3 * 1024 * 1024));
    EXPECT_TRUE(large.status.ok()) << large.status.error_message();

    const Scrape scrape = ParseMetrics(GetMetricsPage(MetricsPort(*host)));
    EXPECT_EQ(scrape.at(RefusalSeries("memory")), refused + 1);
    EXPECT_NE(host->Log().find("over --max-request-memory-bytes"), std::string::npos) << host->Log();
}

TEST(HostAttackResources, CallsInFlightTogetherStayUnderTheirMemoryBound) {
    const AttackFiles files;
    // A load of the slow library with 1 MiB of padding is estimated at about 8 MiB.
    const auto host = files.StartHost({"--max-memory-in-flight-bytes", std::to_string(12 << 20)});
    const HostClient client(host->Address(), attackToken);
    const Message heavySlow = PaddedLoad(files.Slow(), 1 << 20);
    const Message heavy = PaddedLoad(files.Marker(), 1 << 20);

    auto slow = std::async(std::launch::async, [&] { return client.Send(heavySlow); });
    std::this_thread::sleep_for(300ms);
    const CallResult second = client.Send(heavy);
    EXPECT_EQ(second.status.error_code(), StatusCode::RESOURCE_EXHAUSTED) << second.status.error_message();
    EXPECT_NE(second.status.error_message().find("--max-memory-in-flight-bytes"), std::string::npos);
    EXPECT_TRUE(client.Send(LoadLibrary(cpp, files.Marker())).status.ok());
    EXPECT_TRUE(slow.get().status.ok());
    // Its reservation is given back when it ends.
    EXPECT_TRUE(client.Send(heavy).status.ok());
}

TEST(HostAttackResources, SlowClientsOnTheMetricsPortNeitherHoldItNorCostThreads) {
    const AttackFiles files;
    const auto host = files.StartHost({"--metrics-request-timeout-ms", "1000", "--metrics-max-connections", "16"});
    const int port = MetricsPort(*host);
    ASSERT_NE(port, 0) << host->Log();
    ASSERT_FALSE(GetMetricsPage(port).empty());
    const int threadsBefore = UseOf(host->Pid()).threads;

    // More slow clients than the host keeps, each sending a byte every 200 ms, for 2.4 s;
    // meanwhile a scrape every 100 ms.
    SlowClients slow(port, 24);
    ASSERT_EQ(slow.Count(), 24);
    std::vector<std::chrono::microseconds> scrapes;
    int closed = 0;
    for (int round = 0; round < 24; ++round) {
        if (round % 2 == 0) {
            closed = slow.Trickle();
        }
        const auto start = std::chrono::steady_clock::now();
        const std::string page = GetMetricsPage(port, 2s);
        scrapes.push_back(page.empty() ? std::chrono::hours(1)
                                       : std::chrono::duration_cast<std::chrono::microseconds>(
                                             std::chrono::steady_clock::now() - start));
        std::this_thread::sleep_for(100ms);
    }
    std::nth_element(scrapes.begin(), scrapes.begin() + 12, scrapes.end());
    EXPECT_LT(scrapes[12], goodMedian);
    EXPECT_EQ(*std::max_element(scrapes.begin(), scrapes.end()) < 1h, true) << "a scrape went unanswered";
    // Past the deadline every slow client has been dropped, whatever it still sends.
    EXPECT_EQ(closed, 24);
    EXPECT_LE(UseOf(host->Pid()).threads, threadsBefore + 2);
    const std::string log = host->Log();
    EXPECT_NE(log.find("metrics: ended a connection that was not answered within 1000 ms"), std::string::npos) << log;
    EXPECT_NE(log.find("metrics: more than 16 open connections, ending the oldest"), std::string::npos) << log;
}

}  // namespace
}  // namespace QuorvelHostTest
