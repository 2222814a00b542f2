/*
 * Counts the waiting threads under one mutex and parks the surplus, each on a semaphore on its own
 * stack.
 */
#include "ReceiverTurns.h"

namespace QuorvelNS::Host {

void ReceiverTurns::StartWaiting() {
    std::unique_lock lock(mutex);
    if (stopped || waiting < maxWaiting) {
        ++waiting;
        return;
    }
    std::binary_semaphore woken(0);
    resting.push_back(&woken);
    // Unlocked before resting, or no other thread could get in to wake this one.
    lock.unlock();
    woken.acquire();  // counted as waiting by the thread that woke it
}

void ReceiverTurns::StopWaiting() {
    std::binary_semaphore* next = nullptr;
    {
        const std::lock_guard lock(mutex);
        // With a minimum of 1, going from 2 to 1 wakes nobody; from 1 to 0 does.
        if (--waiting < minWaiting && !resting.empty()) {
            next = resting.back();
            resting.pop_back();
            ++waiting;
        }
    }
    if (next != nullptr) {
        next->release();
    }
}

void ReceiverTurns::Stop() {
    const std::lock_guard lock(mutex);
    stopped = true;
    for (std::binary_semaphore* thread : resting) {
        thread->release();
    }
    resting.clear();
}

}  // namespace QuorvelNS::Host
