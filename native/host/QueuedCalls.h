#pragma once

#include <functional>
#include <mutex>

#include "ReceivingQueue.h"

namespace QuorvelNS::Host {

// One method of few calls on the receiving queue: one call at a time waits to be received, and
// the thread that receives it answers it with `answer`, asks for the next and goes on.
template <typename Service, typename Request, typename Response>
class UnaryMethod {
public:
    using Writer = grpc::ServerAsyncResponseWriter<Response>;
    using AskFor = void (Service::*)(grpc::ServerContext*, Request*, Writer*, grpc::CompletionQueue*,
                                     grpc::ServerCompletionQueue*, void*);
    using Answer =
        std::function<grpc::Status(grpc::ServerContext& context, const Request& request, Response& response)>;

    UnaryMethod(ReceivingQueue& queue, Service& service, AskFor askFor, Answer answer)
        : queue(queue), service(service), askFor(askFor), answer(std::move(answer)) {}

    // Once the server is started.
    void Start() { ask(); }

private:
    // One call: first its arrival, then its answer gone.
    struct Call final : Arrival {
        explicit Call(UnaryMethod& method) : method(method) {}

        void Arrived(bool ok) override {
            if (!ok || answering) {
                delete this;  // answered, or never received (the server is shutting down)
                return;
            }
            answering = true;
            method.ask();
            const grpc::Status status = method.answer(context, request, response);
            if (!method.queue.Ask([&](grpc::ServerCompletionQueue*) {
                    writer.Finish(response, status, static_cast<Arrival*>(this));
                })) {
                delete this;
            }
        }

        UnaryMethod& method;
        grpc::ServerContext context;
        Request request;
        Response response;
        Writer writer{&context};
        bool answering = false;
    };

    void ask() {
        auto* call = new Call(*this);
        if (!queue.Ask([&](grpc::ServerCompletionQueue* arrivals) {
                (service.*askFor)(&call->context, &call->request, &call->writer, arrivals, arrivals,
                                  static_cast<Arrival*>(call));
            })) {
            delete call;
        }
    }

    ReceivingQueue& queue;
    Service& service;
    const AskFor askFor;
    const Answer answer;
};

// What every stream on the receiving queue shares: one operation of it pending at a time, and
// freeing it once it was received, gRPC has told of its end and no operation is pending, on
// whichever receiving thread comes last.
class QueuedStream {
public:
    QueuedStream(const QueuedStream&) = delete;
    QueuedStream& operator=(const QueuedStream&) = delete;

protected:
    explicit QueuedStream(ReceivingQueue& queue);
    virtual ~QueuedStream() = default;

    // Makes the stream wait for its call: `ask(tag)` asks gRPC for it with `tag`. Frees the
    // stream if the queue is shutting down.
    template <typename AskFor>
    void askForCall(AskFor&& ask) {
        if (!queue.Ask(
                [&](grpc::ServerCompletionQueue* arrivals) { ask(arrivals, static_cast<Arrival*>(&arrival)); })) {
            delete this;
        }
    }

    // With `mutex` held. Starts the stream's next operation: `start(tag)` begins it with `tag`.
    // Not while one is pending, once the call has ended or the queue shuts down; whether it
    // started.
    template <typename Start>
    bool begin(Start&& start) {
        if (pending || ended) {
            return false;
        }
        pending = queue.Ask([&](grpc::ServerCompletionQueue*) { start(static_cast<Arrival*>(&done)); });
        return pending;
    }

    // The call has arrived; without `mutex` held.
    virtual void Received() = 0;
    // With `mutex` held: the pending operation is done.
    virtual void OperationDone(bool ok) = 0;
    // Before the stream is freed: afterwards, nothing may refer to it.
    virtual void Forget() {}

    ReceivingQueue& queue;
    grpc::ServerContext context;
    std::mutex mutex;

private:
    void arrived(bool ok);
    void operationDone(bool ok);
    void callEnded(bool ok);
    void freeIfDone(std::unique_lock<std::mutex>& lock);

    bool received = false;
    bool pending = false;
    bool ended = false;
    EventOf<QueuedStream> arrival{*this, &QueuedStream::arrived};
    EventOf<QueuedStream> done{*this, &QueuedStream::operationDone};
    EventOf<QueuedStream> end{*this, &QueuedStream::callEnded};
};

}  // namespace QuorvelNS::Host
