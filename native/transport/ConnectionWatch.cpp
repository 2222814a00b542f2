#include "ConnectionWatch.h"

#include <chrono>

namespace QuorvelNS::Native {

namespace {

// How long one watch waits for a change before it is renewed; also how long the destructor
// may wait for the thread to end.
constexpr auto watchInterval = std::chrono::milliseconds(250);

#if defined(__SANITIZE_THREAD__)
// The watch thread only drives gRPC's poller, and gRPC runs work of its own calls on it
// (reading a reply another thread then takes). gRPC synchronises that inside its libraries,
// which are not instrumented, so ThreadSanitizer would report it as a race: the accesses made
// on this thread are left out of its checks.
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

}  // namespace

ConnectionWatch::ConnectionWatch() : thread([this] { run(); }) {}

ConnectionWatch::~ConnectionWatch() {
    {
        std::lock_guard guard(lock);
        stopping = true;
        if (watchesPending == 0) {
            queue.Shutdown();
        }
    }
    thread.join();
}

void ConnectionWatch::Watch(std::shared_ptr<grpc::Channel> channel) {
    std::lock_guard guard(lock);
    channels.push_back(std::move(channel));
    ++watchesPending;
    arm(channels.back());
}

void ConnectionWatch::arm(std::shared_ptr<grpc::Channel>& channel) {
    channel->NotifyOnStateChange(channel->GetState(false), std::chrono::system_clock::now() + watchInterval, &queue,
                                 &channel);
}

void ConnectionWatch::run() {
#if defined(__SANITIZE_THREAD__)
    __tsan_ignore_thread_begin();
#endif
    void* tag = nullptr;
    bool changed = false;
    // Waiting here is what polls the network.
    while (queue.Next(&tag, &changed)) {
        std::lock_guard guard(lock);
        if (stopping) {
            if (--watchesPending == 0) {
                queue.Shutdown();
            }
            continue;
        }
        arm(*static_cast<std::shared_ptr<grpc::Channel>*>(tag));
    }
#if defined(__SANITIZE_THREAD__)
    __tsan_ignore_thread_end();  // a thread must not end inside an ignore
#endif
}

}  // namespace QuorvelNS::Native
