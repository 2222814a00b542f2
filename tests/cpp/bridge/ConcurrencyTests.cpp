/*
 * Checks that simultaneous requests do not mix up their answers. Two threads each send a run of
 * load requests that alternate between a library that loads and one that is missing, and count the
 * answers that do not fit. One test calls the bridge through a receiver per thread, the other goes
 * through the native core, which both threads share.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "WireBytes.h"
#include "common/Transmitter.h"
#include "core/interpreter/Interpreter.h"
#include "core/receiver/QuorvelCppRuntime.h"

using QuorvelNS::Cpp::Common::Transmitter;
using QuorvelNS::Cpp::Core::Command::Command;
using QuorvelNS::Cpp::Core::Definitions::CommandType;
using QuorvelNS::Cpp::Core::Definitions::ConnectionType;
using QuorvelNS::Cpp::Core::Definitions::Runtime;
using QuorvelNS::Cpp::Core::Interfaces::ICppReceiver;
using QuorvelNS::Cpp::Core::Interpreter::Interpreter;

namespace {

constexpr int requestsPerThread = 2000;
const std::string missingLibrary = "/nonexistent/libQuorvelMissing.so";

// Even requests name a loadable library, odd ones a missing file, so that a response that
// reached the wrong request shows.
std::string pathFor(int request) {
    return request % 2 == 0 ? QUORVEL_FIXTURE_LOADABLE : missingLibrary;
}

std::string expectedAnswer(int request) {
    return request % 2 == 0 ? "Successfully loaded library" : "failed";
}

// Runs `body` on two threads at once; each returns how many of its requests went wrong.
template <typename Body>
void onTwoThreads(Body body) {
    // Starts at -1 so that a count that was never stored cannot pass for zero failures.
    int wrong[2] = {-1, -1};
    // Each thread writes its own element, and the elements are read after both joins, so no lock
    // is needed. The assertions stay on the test's thread.
    std::thread first([&] { wrong[0] = body(); });
    std::thread second([&] { wrong[1] = body(); });
    first.join();
    second.join();
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
}

}  // namespace

TEST(Concurrency, TwoThreadsThroughTheirOwnReceivers) {
    onTwoThreads([] {
        // Created inside the body, so each thread owns its receiver and shares just what lies
        // beneath it.
        std::unique_ptr<ICppReceiver> receiver(CreateCppReceiver());
        int wrong = 0;
        for (int i = 0; i < requestsPerThread; ++i) {
            wire::Bytes request = wire::join({wire::header(wire::cpp, wire::loadLibrary), wire::text(pathFor(i))});
            if (receiver->SendCommand(request.data(), static_cast<int>(request.size())) !=
                wire::answer(expectedAnswer(i))) {
                ++wrong;
            }
        }
        return wrong;
    });
}

TEST(Concurrency, TwoThreadsThroughTheNativeCore) {
    // Binding happens once, before either thread starts, so the threads find the core ready.
    ASSERT_EQ(Transmitter::Initialize(), 0);
    onTwoThreads([] {
        Interpreter interpreter;
        int wrong = 0;
        for (int i = 0; i < requestsPerThread; ++i) {
            auto request =
                std::make_shared<Command>(Runtime::Cpp, CommandType::LoadLibrary, std::deque<std::any>{pathFor(i)});
            auto response = interpreter.Execute(request, ConnectionType::InMemory, ConnectionData{"0.0.0.0", 0}, 0);
            // The size test comes first because front() on an empty payload is undefined.
            if (response->payload.size() != 1 ||
                std::any_cast<std::string>(response->payload.front()) != expectedAnswer(i)) {
                ++wrong;
            }
        }
        return wrong;
    });
}
