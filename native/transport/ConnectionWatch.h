#pragma once

#include <grpcpp/grpcpp.h>

#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace QuorvelNS::Native {

// Watches the state of channels from a thread of its own, which keeps gRPC's network events
// polled at all times. gRPC notices the end of a connection attempt only while some thread
// polls; while a host is down every call fails fast, no caller's thread polls, and an attempt
// that had already succeeded was noticed by gRPC's backup poller only, up to 5 s later (its
// interval is a process-wide setting, which a library loaded into other programs must not
// change). With the watch, a host that is back is reached within the reconnect backoff.
class ConnectionWatch {
public:
    ConnectionWatch();
    // Returns once the thread has ended, within one watch interval.
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

    void Watch(std::shared_ptr<grpc::Channel> channel);

private:
    void arm(std::shared_ptr<grpc::Channel>& channel);
    void run();

    grpc::CompletionQueue queue;
    std::mutex lock;
    std::list<std::shared_ptr<grpc::Channel>> channels;  // each watch's tag is its element
    int watchesPending = 0;
    bool stopping = false;
    std::thread thread;
};

}  // namespace QuorvelNS::Native
