#include "QueuedCalls.h"

namespace QuorvelNS::Host {

QueuedStream::QueuedStream(ReceivingQueue& queue) : queue(queue) {
    // Before the call starts, or gRPC never tells of its end.
    ReceivingQueue::HandingOver(&end);
    context.AsyncNotifyWhenDone(static_cast<Arrival*>(&end));
}

void QueuedStream::arrived(bool ok) {
    if (!ok) {
        delete this;  // never received (the server is shutting down): gRPC tells of no end
        return;
    }
    Received();
    bool gone = false;
    {
        std::lock_guard lock(mutex);
        received = true;
        gone = ended && !pending;
    }
    if (gone) {
        free();
    }
}

void QueuedStream::operationDone(bool ok) {
    bool gone = false;
    {
        std::lock_guard lock(mutex);
        pending = false;
        OperationDone(ok);
        gone = received && ended && !pending;
    }
    if (gone) {
        free();
    }
}

void QueuedStream::callEnded(bool) {
    bool gone = false;
    {
        std::lock_guard lock(mutex);
        ended = true;
        gone = received && !pending;
    }
    if (gone) {
        free();
    }
}

void QueuedStream::free() {
    Forget();
    delete this;
}

}  // namespace QuorvelNS::Host
