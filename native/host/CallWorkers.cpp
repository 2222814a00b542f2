/*
 * Runs jobs on threads started on demand. Run queues a job, then wakes an idle thread or starts
 * one; each thread loops in work until Stop, all under one mutex that is released while a job
 * runs.
 */
#include "CallWorkers.h"

#include <system_error>

namespace QuorvelNS::Host {

void CallWorkers::Stop() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    queued.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The destructor calls Stop again; a thread joined twice would throw.
    threads.clear();
}

bool CallWorkers::Run(std::function<void()> job) {
    std::unique_lock lock(mutex);
    jobs.push_back(std::move(job));
    // Idle threads not yet woken for the jobs queued before this one take it.
    if (idle >= static_cast<int>(jobs.size())) {
        // With 2 idle and 2 queued, one is woken; a third job gives 2 < 3 and starts a thread.
        lock.unlock();
        queued.notify_one();
        return true;
    }
    if (static_cast<int>(threads.size()) < maxThreads) {
        try {
            threads.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            if (threads.empty()) {
                // The lock is held since the push, so the last job is still this one.
                jobs.pop_back();
                return false;
            }
        }
    }
    return true;
}

void CallWorkers::work() {
    std::unique_lock lock(mutex);
    while (true) {
        // The queue is looked at before the flag, so jobs queued before Stop still run.
        if (jobs.empty()) {
            if (stopping) {
                return;
            }
            ++idle;
            queued.wait(lock, [this] { return stopping || !jobs.empty(); });
            --idle;
            continue;
        }
        std::function<void()> job = std::move(jobs.front());
        jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

}  // namespace QuorvelNS::Host
