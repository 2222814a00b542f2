#include "ReceivingQueue.h"

#include <algorithm>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace QuorvelNS::Host {

namespace {

// An event asked for on one thread is received on another through gRPC's completion queue,
// whose synchronisation ThreadSanitizer cannot see (Debian's gRPC is not built for it): these
// tell it of the hand-over.
void takingOver([[maybe_unused]] void* event) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(event);
#endif
}

}  // namespace

void ReceivingQueue::HandingOver([[maybe_unused]] void* event) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(event);
#endif
}

int ReceivingThreadsForThisMachine() {
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 2, 2, 16);
}

ReceivingQueue::ReceivingQueue(int threads) : threads(threads) {}

ReceivingQueue::~ReceivingQueue() {
    Stop();
}

void ReceivingQueue::AddTo(grpc::ServerBuilder& builder) {
    queue = builder.AddCompletionQueue();
}

void ReceivingQueue::Start() {
    for (int i = 0; i < threads; ++i) {
        receivers.emplace_back([this] { waitForArrivals(); });
    }
}

void ReceivingQueue::Stop() {
    {
        std::lock_guard lock(asking);
        if (stopped || queue == nullptr) {
            return;
        }
        stopped = true;
        queue->Shutdown();
    }
    turns.Stop();
    for (std::thread& receiver : receivers) {
        receiver.join();
    }
    receivers.clear();
}

void ReceivingQueue::waitForArrivals() {
    void* tag = nullptr;
    bool ok = false;
    while (true) {
        turns.StartWaiting();
        if (!queue->Next(&tag, &ok)) {
            return;
        }
        turns.StopWaiting();
        takingOver(tag);
        static_cast<Arrival*>(tag)->Arrived(ok);
    }
}

}  // namespace QuorvelNS::Host
