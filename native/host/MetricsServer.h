#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace QuorvelNS::Host {

// Serves GET /metrics over plain HTTP (404 for anything else) from a thread of its own, with
// a small fixed pool of worker threads and timeouts on every connection.
class MetricsServer {
public:
    // Binds the address and port (0: any free port) before it returns; throws
    // std::runtime_error when it cannot. `render` gives the page and may run on any thread.
    MetricsServer(const std::string& address, int port, std::function<std::string()> render);
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    int Port() const { return port; }
    // Stops accepting, ends the connections open and waits for the serving thread.
    void Stop();

private:
    std::unique_ptr<httplib::Server> server;
    std::thread serving;
    std::atomic<bool> finished{false};
    int port = 0;
};

}  // namespace QuorvelNS::Host
