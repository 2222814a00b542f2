#include "AddonCallPool.h"

#include <pthread.h>
#include <semaphore.h>

#include <deque>
#include <new>
#include <tuple>
#include <utility>

namespace QuorvelNodejsAddon {

namespace {

// A thread of the pool and its own wake-up: a call is handed to one idle thread directly, so
// the submitting thread wakes exactly that one, and neither contends for the pool's lock with
// the other.
struct Worker {
    sem_t wake;
    CallWork work = nullptr;
    void* job = nullptr;
};

struct Pool {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    // Calls submitted while every thread was busy and no more could be started.
    std::deque<std::pair<CallWork, void*>> queue;
    std::size_t threads = 0;
    // Last in, first out: the thread that ran a call most recently goes next, with its caches
    // warm, and threads beyond those the caller keeps busy stay asleep.
    Worker* idle[kMaxCallThreads] = {};
    std::size_t idleCount = 0;
};

// Never destroyed: its threads outlive static destruction.
Pool& pool() {
    static Pool* made = new Pool;
    return *made;
}

// Only a signal (EINTR) fails a wait on a valid semaphore.
void waitForCall(Worker& self) {
    while (sem_wait(&self.wake) != 0) {
    }
}

void* runCalls(void* argument) {
    Worker& self = *static_cast<Worker*>(argument);
    Pool& calls = pool();
    for (;;) {
        waitForCall(self);
        CallWork work = self.work;
        void* job = self.job;
        for (;;) {
            work(job);
            pthread_mutex_lock(&calls.lock);
            if (calls.queue.empty()) {
                calls.idle[calls.idleCount++] = &self;
                pthread_mutex_unlock(&calls.lock);
                break;
            }
            std::tie(work, job) = calls.queue.front();
            calls.queue.pop_front();
            pthread_mutex_unlock(&calls.lock);
        }
    }
}

// A new thread whose first call is work(job); false when none can be started.
bool startThread(CallWork work, void* job) {
    auto* worker = new (std::nothrow) Worker;
    if (worker == nullptr) {
        return false;
    }
    worker->work = work;
    worker->job = job;
    pthread_t thread;
    // Posted once already: the thread starts on its first call without waiting.
    if (sem_init(&worker->wake, 0, 1) != 0) {
        delete worker;
        return false;
    }
    if (pthread_create(&thread, nullptr, runCalls, worker) != 0) {
        sem_destroy(&worker->wake);
        delete worker;
        return false;
    }
    pthread_detach(thread);
    return true;
}

}  // namespace

bool SubmitCall(CallWork work, void* job) {
    Pool& calls = pool();
    pthread_mutex_lock(&calls.lock);
    if (calls.idleCount > 0) {
        Worker* worker = calls.idle[--calls.idleCount];
        worker->work = work;
        worker->job = job;
        pthread_mutex_unlock(&calls.lock);
        sem_post(&worker->wake);
        return true;
    }
    if (calls.threads < kMaxCallThreads && startThread(work, job)) {
        ++calls.threads;
        pthread_mutex_unlock(&calls.lock);
        return true;
    }
    // Every thread is busy: the call waits for the first to finish, unless there is none.
    bool accepted = calls.threads > 0;
    if (accepted) {
        try {
            calls.queue.emplace_back(work, job);
        } catch (const std::bad_alloc&) {
            accepted = false;
        }
    }
    pthread_mutex_unlock(&calls.lock);
    return accepted;
}

}  // namespace QuorvelNodejsAddon
