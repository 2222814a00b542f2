#include "AddonCallPool.h"

#include <pthread.h>

#include <deque>
#include <new>
#include <utility>

namespace QuorvelNodejsAddon {

namespace {

struct Pool {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t ready = PTHREAD_COND_INITIALIZER;
    std::deque<std::pair<CallWork, void*>> queue;
    std::size_t threads = 0;
    std::size_t idle = 0;
};

// Never destroyed: its threads outlive static destruction.
Pool& pool() {
    static Pool* made = new Pool;
    return *made;
}

void* runCalls(void*) {
    Pool& calls = pool();
    pthread_mutex_lock(&calls.lock);
    for (;;) {
        while (calls.queue.empty()) {
            ++calls.idle;
            pthread_cond_wait(&calls.ready, &calls.lock);
            --calls.idle;
        }
        const auto [work, job] = calls.queue.front();
        calls.queue.pop_front();
        pthread_mutex_unlock(&calls.lock);
        work(job);
        pthread_mutex_lock(&calls.lock);
    }
}

}  // namespace

bool SubmitCall(CallWork work, void* job) {
    Pool& calls = pool();
    pthread_mutex_lock(&calls.lock);
    bool accepted = true;
    try {
        calls.queue.emplace_back(work, job);
    } catch (const std::bad_alloc&) {
        accepted = false;
    }
    // A thread is only started for a call that no idle thread will take.
    if (accepted && calls.idle < calls.queue.size() && calls.threads < kMaxCallThreads) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, runCalls, nullptr) == 0) {
            pthread_detach(thread);
            ++calls.threads;
        } else if (calls.threads == 0) {
            calls.queue.pop_back();
            accepted = false;
        }
    }
    if (accepted) {
        pthread_cond_signal(&calls.ready);
    }
    pthread_mutex_unlock(&calls.lock);
    return accepted;
}

}  // namespace QuorvelNodejsAddon
