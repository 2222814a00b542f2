// A short fuzz of quorvel.v1.Bridge/Send over gRPC: valid messages, mutated at random, sent to
// a real host for a bounded time (QUORVEL_HOST_FUZZ_SECONDS, default 3; scripts/fuzz.sh runs
// it longer). The host must stay up, keep answering a good call and stop cleanly; in a
// sanitizer build any report fails the test.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <random>

#include "AttackSupport.h"
#include "QuorvelWireBuilder.h"

namespace QuorvelHostTest {
namespace {

namespace fs = std::filesystem;
using grpc::StatusCode;

constexpr unsigned char cpp = QUORVEL_WIRE_RUNTIME_CPP;
constexpr unsigned char go = QUORVEL_WIRE_RUNTIME_GO;

Message Finish(QuorvelWireMessage& message) {
    Message bytes(message.bytes, message.bytes + message.length);
    QuorvelWireFree(&message);
    return bytes;
}

// Valid messages of every element kind, of both bridges, loading and not, nested and not.
std::vector<Message> Seeds(const fs::path& marker) {
    std::vector<Message> seeds = {LoadLibrary(cpp, marker), LoadLibrary(go, marker), InvokeStaticMethod("Ping")};
    for (const unsigned char runtime : {cpp, go}) {
        QuorvelWireMessage values = QuorvelWireRequest(runtime, QUORVEL_WIRE_COMMAND_INVOKE_STATIC_METHOD);
        QuorvelWireAddString(&values, "Echo");
        QuorvelWireAddInt32(&values, -7);
        QuorvelWireAddBool(&values, 1);
        for (const unsigned char tag : {QUORVEL_WIRE_TAG_FLOAT, QUORVEL_WIRE_TAG_BYTE, QUORVEL_WIRE_TAG_CHAR,
                                        QUORVEL_WIRE_TAG_INT64, QUORVEL_WIRE_TAG_DOUBLE, QUORVEL_WIRE_TAG_UINT64,
                                        QUORVEL_WIRE_TAG_UINT32}) {
            QuorvelWireAddFixed(&values, tag, 0x4142434445464748ULL);
        }
        const char utf8[] = "\xc3\xa9t\xc3\xa9";
        QuorvelWireAddStringBytes(&values, QUORVEL_WIRE_STRING_UTF8, utf8, sizeof utf8 - 1);
        QuorvelWireAddStringBytes(&values, QUORVEL_WIRE_STRING_UTF16, "a\0b\0", 4);
        QuorvelWireAddCommand(&values, 2, runtime, QUORVEL_WIRE_COMMAND_VALUE);
        QuorvelWireAddInt32(&values, 1);
        QuorvelWireAddCommand(&values, 1, runtime, QUORVEL_WIRE_COMMAND_GET_TYPE);
        QuorvelWireAddString(&values, marker.c_str());
        seeds.push_back(Finish(values));

        QuorvelWireMessage nested = QuorvelWireRequest(runtime, QUORVEL_WIRE_COMMAND_GET_TYPE);
        QuorvelWireAddString(&nested, marker.c_str());
        QuorvelWireAddCommand(&nested, 1, runtime, QUORVEL_WIRE_COMMAND_LOAD_LIBRARY);
        QuorvelWireAddString(&nested, marker.c_str());
        seeds.push_back(Finish(nested));
    }
    return seeds;
}

// One to four random edits of a seed: bits flipped, bytes set to edge values, 32-bit fields
// (lengths, counts) set to edge values, ranges cut, repeated or inserted, the end cut off.
Message Mutate(const Message& seed, std::mt19937& random) {
    Message message = seed;
    const auto below = [&](size_t bound) { return bound == 0 ? 0 : std::uniform_int_distribution<size_t>(0, bound - 1)(random); };
    static constexpr uint32_t edgeWords[] = {0, 1, 0x7fffffff, 0x80000000, 0xffffffff, 0xfffffffe, 1000, 1001};
    static constexpr unsigned char edgeBytes[] = {0, 1, 2, 3, 7, 10, 11, 0x7f, 0x80, 0xff};
    for (size_t edits = 1 + below(4); edits > 0; --edits) {
        switch (below(message.empty() ? 1 : 7)) {
            case 0:
                message.insert(message.begin() + static_cast<ptrdiff_t>(below(message.size() + 1)),
                               static_cast<unsigned char>(below(256)));
                break;
            case 1: message[below(message.size())] ^= static_cast<unsigned char>(1u << below(8)); break;
            case 2: message[below(message.size())] = edgeBytes[below(std::size(edgeBytes))]; break;
            case 3: {
                const uint32_t word = edgeWords[below(std::size(edgeWords))];
                const size_t at = below(message.size());
                for (size_t i = 0; i < 4 && at + i < message.size(); ++i) {
                    message[at + i] = static_cast<unsigned char>(word >> (8 * i));
                }
                break;
            }
            case 4: {
                const size_t from = below(message.size());
                message.erase(message.begin() + static_cast<ptrdiff_t>(from),
                              message.begin() + static_cast<ptrdiff_t>(from + below(message.size() - from + 1)));
                break;
            }
            case 5: {
                const size_t from = below(message.size());
                const Message piece(message.begin() + static_cast<ptrdiff_t>(from),
                                    message.begin() + static_cast<ptrdiff_t>(from + below(std::min<size_t>(64, message.size() - from) + 1)));
                message.insert(message.begin() + static_cast<ptrdiff_t>(below(message.size() + 1)), piece.begin(), piece.end());
                break;
            }
            default: message.resize(below(message.size() + 1)); break;
        }
    }
    return message;
}

int FuzzSeconds() {
    const char* seconds = std::getenv("QUORVEL_HOST_FUZZ_SECONDS");
    return seconds != nullptr && std::atoi(seconds) > 0 ? std::atoi(seconds) : 3;
}

TEST(HostAttackFuzz, MutatedSendMessagesLeaveTheHostUpAndClean) {
    const AttackFiles files;
    const auto host = files.StartHost({});
    const HostClient client(host->Address(), attackToken);
    const std::vector<Message> seeds = Seeds(files.Marker());
    const unsigned seed = std::random_device{}();
    std::cout << "fuzzing Send for " << FuzzSeconds() << " s with seed " << seed << "\n";

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(FuzzSeconds());
    std::atomic<int> sent{0};
    std::atomic<int> unavailable{0};
    std::vector<std::future<void>> senders;
    for (unsigned sender = 0; sender < 2; ++sender) {
        senders.push_back(std::async(std::launch::async, [&, sender] {
            std::mt19937 random(seed + sender);
            while (std::chrono::steady_clock::now() < until) {
                const Message& from = seeds[std::uniform_int_distribution<size_t>(0, seeds.size() - 1)(random)];
                const CallResult result = client.Send(Mutate(from, random), 10s);
                ++sent;
                unavailable += result.status.error_code() == StatusCode::UNAVAILABLE ? 1 : 0;
            }
        }));
    }
    for (auto& sender : senders) {
        sender.get();
    }
    std::cout << sent << " messages sent\n";
    EXPECT_GT(sent, 0);
    EXPECT_EQ(unavailable, 0) << host->Log();
    ASSERT_EQ(host->WaitForExit(0ms), -1) << host->Log();
    const CallResult good = client.Send(LoadLibrary(cpp, files.Marker()));
    EXPECT_TRUE(good.status.ok()) << good.status.error_message();
    grpc::health::v1::HealthCheckResponse::ServingStatus status{};
    EXPECT_TRUE(client.Check("", &status).ok());
    EXPECT_EQ(status, grpc::health::v1::HealthCheckResponse::SERVING);
    // Sanitizer builds: UBSan reports and goes on, ASan reports and ends the host.
    for (const char* report : {"runtime error:", "AddressSanitizer", "LeakSanitizer"}) {
        EXPECT_EQ(host->Log().find(report), std::string::npos) << host->Log();
    }
}

}  // namespace
}  // namespace QuorvelHostTest
