#include "QueuedCalls.h"

namespace QuorvelNS::Host {

QueuedStream::QueuedStream(ReceivingQueue& queue) : queue(queue) {
    // Before the call starts, or gRPC never tells of its end. It is asked for on the thread
    // that then asks for the call, so the end comes after that.
    context.AsyncNotifyWhenDone(static_cast<Arrival*>(&end));
}

void QueuedStream::arrived(bool ok) {
    if (!ok) {
        delete this;  // never received (the server is shutting down): gRPC tells of no end
        return;
    }
    Received();
    std::unique_lock lock(mutex);
    received = true;
    freeIfDone(lock);
}

void QueuedStream::operationDone(bool ok) {
    std::unique_lock lock(mutex);
    pending = false;
    OperationDone(ok);
    freeIfDone(lock);
}

void QueuedStream::callEnded(bool) {
    std::unique_lock lock(mutex);
    ended = true;
    freeIfDone(lock);
}

// Releases `lock` first: the stream's mutex goes with it.
void QueuedStream::freeIfDone(std::unique_lock<std::mutex>& lock) {
    const bool done = received && ended && !pending;
    lock.unlock();
    if (done) {
        Forget();
        delete this;
    }
}

}  // namespace QuorvelNS::Host
