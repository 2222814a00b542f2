#pragma once

#include <mutex>
#include <semaphore>
#include <vector>

namespace QuorvelNS::Host {

// Threads that take turns at waiting on one queue: at most `maxWaiting` wait on it at once and
// the others rest, the one that rested last woken first; when fewer than `minWaiting` are left
// waiting, one is woken. Under a light load the same few threads, on the same cores, do all the
// work; waking a thread that last ran on another core costs more CPU than a small call.
class ReceiverTurns {
public:
    ReceiverTurns(int minWaiting, int maxWaiting) : minWaiting(minWaiting), maxWaiting(maxWaiting) {}

    // Before a thread waits on the queue: rests first while `maxWaiting` others wait (not once
    // stopped).
    void StartWaiting();
    // After the queue gave the thread work: wakes a resting thread when fewer than `minWaiting`
    // are left waiting.
    void StopWaiting();
    // Wakes every resting thread; none rests afterwards.
    void Stop();

private:
    const int minWaiting;
    const int maxWaiting;
    std::mutex mutex;
    int waiting = 0;  // counting threads woken to wait
    std::vector<std::binary_semaphore*> resting;
    bool stopped = false;
};

}  // namespace QuorvelNS::Host
