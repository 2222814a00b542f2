#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace QuorvelNS::Host {

struct MetricsServerLimits {
    int maxConnections;                          // open at once; a new one past it ends the oldest
    std::chrono::milliseconds requestDeadline;  // from accept to the last byte of the answer
};

// Serves GET /metrics over plain HTTP/1.x (404 for any other path, 405 for any other method)
// from one thread that polls every connection, so an open connection costs a socket and a
// few hundred bytes, never a thread. Each connection gets one request, answered with
// "Connection: close", and a deadline for all of it: a client sending one byte now and then
// is dropped when its deadline passes, and a new connection past the limit ends the oldest
// one, so that a scrape always gets through.
class MetricsServer {
public:
    // Binds the address and port (0: any free port) before it returns; throws
    // std::runtime_error when it cannot. `render` gives the page and runs on the server's thread.
    MetricsServer(const std::string& address, int port, std::function<std::string()> render,
                  MetricsServerLimits limits);
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    int Port() const { return port; }
    // Stops accepting, ends the connections open and waits for the serving thread.
    void Stop();

private:
    void serve();

    std::function<std::string()> render;
    const MetricsServerLimits limits;
    int listener = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    int port = 0;
    std::thread serving;
};

}  // namespace QuorvelNS::Host
