#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace QuorvelNS::Host {

// Threads that carry calls out off the host's receiving threads: a bridge call may block for as
// long as it runs, and the receiving threads, few and shared by every call and connection, must
// stay free to receive, refuse and answer. A thread is started when a job finds none idle, up to
// `maxThreads`, and then kept; jobs beyond that wait their turn. The callers bound the jobs
// they hand in (the host's concurrency limit), so the queue stays as short.
class CallWorkers {
public:
    explicit CallWorkers(int maxThreads) : maxThreads(maxThreads) {}
    // Waits for the jobs handed in to end (Stop).
    ~CallWorkers() { Stop(); }
    CallWorkers(const CallWorkers&) = delete;
    CallWorkers& operator=(const CallWorkers&) = delete;

    // `job` must not throw. False, and `job` dropped, when no thread can be started for it
    // and none is running (the system refused a thread).
    bool Run(std::function<void()> job);

    // Waits for the jobs handed in to end and the threads to leave; no job may follow.
    void Stop();

private:
    void work();

    const int maxThreads;
    std::mutex mutex;
    std::condition_variable queued;
    std::deque<std::function<void()>> jobs;
    std::vector<std::thread> threads;
    int idle = 0;
    bool stopping = false;
};

}  // namespace QuorvelNS::Host
