// The addon's thread pool for sendAsync, on its own (nodejs.addon.call-pool): every call runs
// exactly once, whichever thread submits it, and calls beyond the pool's threads wait for one.
// Built with the sanitizers of a sanitizer build, unlike the addon, so that TSan sees the pool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "AddonCallPool.h"

namespace {

using QuorvelNodejsAddon::kMaxCallThreads;
using QuorvelNodejsAddon::SubmitCall;

// Counts calls that ended, and lets a test wait for a number of them.
class Finished {
public:
    void Add() {
        std::lock_guard<std::mutex> hold(lock);
        ++count;
        changed.notify_all();
    }
    bool WaitFor(std::size_t expected) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(20), [&] { return count >= expected; });
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> hold(lock);
        return count;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::size_t count = 0;
};

// A gate the blocking calls wait at until the test opens it.
class Gate {
public:
    void Wait() {
        std::unique_lock<std::mutex> hold(lock);
        opened.wait(hold, [&] { return open; });
    }
    void Open() {
        std::lock_guard<std::mutex> hold(lock);
        open = true;
        opened.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
};

struct CountedCall {
    std::atomic<int> runs{0};
    Finished* finished = nullptr;
    Gate* gate = nullptr;
};

void RunCountedCall(void* job) {
    auto* call = static_cast<CountedCall*>(job);
    call->runs.fetch_add(1);
    if (call->gate != nullptr) {
        call->gate->Wait();
    }
    call->finished->Add();
}

TEST(AddonCallPool, EveryCallFromSeveralThreadsRunsOnce) {
    constexpr std::size_t kSubmitters = 4;
    constexpr std::size_t kCallsEach = 500;
    Finished finished;
    std::vector<CountedCall> calls(kSubmitters * kCallsEach);
    std::vector<std::thread> submitters;
    for (std::size_t submitter = 0; submitter < kSubmitters; ++submitter) {
        submitters.emplace_back([&, submitter] {
            for (std::size_t i = 0; i < kCallsEach; ++i) {
                CountedCall& call = calls[submitter * kCallsEach + i];
                call.finished = &finished;
                ASSERT_TRUE(SubmitCall(RunCountedCall, &call));
            }
        });
    }
    for (auto& submitter : submitters) {
        submitter.join();
    }
    ASSERT_TRUE(finished.WaitFor(calls.size()));
    for (const auto& call : calls) {
        EXPECT_EQ(call.runs.load(), 1);
    }
}

TEST(AddonCallPool, CallsBeyondItsThreadsWaitForOne) {
    Finished finished;
    Gate gate;
    std::vector<CountedCall> blocking(kMaxCallThreads);
    for (auto& call : blocking) {
        call.finished = &finished;
        call.gate = &gate;
        ASSERT_TRUE(SubmitCall(RunCountedCall, &call));
    }
    CountedCall waiting;
    waiting.finished = &finished;
    ASSERT_TRUE(SubmitCall(RunCountedCall, &waiting));
    // Every thread is held at the gate: the last call has no thread to run on.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto started = [&] {
        std::size_t count = 0;
        for (const auto& call : blocking) {
            count += static_cast<std::size_t>(call.runs.load());
        }
        return count;
    };
    while (started() < kMaxCallThreads && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(started(), kMaxCallThreads);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(waiting.runs.load(), 0);
    EXPECT_EQ(finished.Count(), 0U);

    gate.Open();
    ASSERT_TRUE(finished.WaitFor(kMaxCallThreads + 1));
    EXPECT_EQ(waiting.runs.load(), 1);
}

}  // namespace
