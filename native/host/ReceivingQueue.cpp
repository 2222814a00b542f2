#include "ReceivingQueue.h"

#include <algorithm>

namespace QuorvelNS::Host {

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
        takingOver();
        static_cast<Arrival*>(tag)->Arrived(ok);
    }
}

// An event is asked for on one thread, with `asking` held, and received on another through
// gRPC's completion queue, whose synchronisation ThreadSanitizer cannot see (Debian's gRPC is not
// built for it). The event cannot come before its asker lets go of `asking`, and taking the lock
// once shows the sanitizer that everything the asker did (gRPC's header code included) came first.
void ReceivingQueue::takingOver() {
#if defined(__SANITIZE_THREAD__)
    std::lock_guard lock(asking);
#endif
}

}  // namespace QuorvelNS::Host
