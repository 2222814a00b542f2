#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ReceiverTurns.h"

namespace QuorvelNS::Host {

// Threads that receive calls: half the cores, 2 to 16.
int ReceivingThreadsForThisMachine();

// What a receiving thread is told of through the queue: a call that arrived, or an operation of
// a call that is done. Every tag on the queue is one.
class Arrival {
public:
    // With `ok` as gRPC gives it.
    virtual void Arrived(bool ok) = 0;

protected:
    ~Arrival() = default;
};

// An Arrival that runs a member function of its owner.
template <typename Owner>
class EventOf final : public Arrival {
public:
    using Handler = void (Owner::*)(bool ok);

    EventOf(Owner& owner, Handler handler) : owner(owner), handler(handler) {}

    void Arrived(bool ok) override { (owner.*handler)(ok); }

private:
    Owner& owner;
    const Handler handler;
};

// The one gRPC completion queue every service of the host receives its calls and their events
// on, and the threads that wait on it. Only gRPC's asynchronous API is used: a callback or
// synchronous service would bring gRPC's own threads, which take turns at polling with these
// and wake one of them for every call.
class ReceivingQueue {
public:
    explicit ReceivingQueue(int threads);
    ~ReceivingQueue();
    ReceivingQueue(const ReceivingQueue&) = delete;
    ReceivingQueue& operator=(const ReceivingQueue&) = delete;

    // With a server about to be built.
    void AddTo(grpc::ServerBuilder& builder);
    // Once the server is started.
    void Start();
    // Once the server has shut down: shuts the queue down and waits for the threads, which take
    // every event left first.
    void Stop();

    // Runs `ask(queue)`, which asks gRPC for one event on this queue, unless the queue is
    // shutting down, when gRPC would take no more; whether it ran.
    template <typename AskGrpc>
    bool Ask(AskGrpc&& ask) {
        std::lock_guard lock(asking);
        if (stopped || queue == nullptr) {
            return false;
        }
        ask(queue.get());
        return true;
    }

    int Threads() const { return threads; }

private:
    void waitForArrivals();
    void takingOver();

    const int threads;
    std::unique_ptr<grpc::ServerCompletionQueue> queue;
    std::mutex asking;  // events are asked for and the queue shuts down one at a time
    bool stopped = false;
    // Two waiting: while one carries out a call the other polls, so no thread is woken for a
    // call; more would pass the polling among more cores.
    ReceiverTurns turns{1, 2};
    std::vector<std::thread> receivers;
};

}  // namespace QuorvelNS::Host
