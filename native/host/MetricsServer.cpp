/*
 * Serves the text of a render callback over HTTP at /metrics from a background thread. The
 * constructor configures the server, binds the port and only then starts the thread, so a bind
 * failure throws to the creator. Stop, also run by the destructor, ends the accept loop and joins
 * the thread.
 */
#include "MetricsServer.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace QuorvelNS::Host {

namespace {

// A scrape is one small request; these only bound what a stuck or hostile client can hold.
constexpr size_t workerThreads = 2;
constexpr time_t timeoutSeconds = 5;
constexpr size_t maxRequestBodyBytes = 1024;

}  // namespace

MetricsServer::MetricsServer(const std::string& address, int requestedPort, std::function<std::string()> render)
    : server(std::make_unique<httplib::Server>()) {
    server->new_task_queue = [] { return new httplib::ThreadPool(workerThreads); };
    server->set_read_timeout(timeoutSeconds);
    server->set_write_timeout(timeoutSeconds);
    server->set_keep_alive_timeout(timeoutSeconds);
    server->set_payload_max_length(maxRequestBodyBytes);
    // The callback runs on a worker thread for each scrape, possibly two at once.
    server->Get("/metrics", [render = std::move(render)](const httplib::Request&, httplib::Response& response) {
        response.set_content(render(), "text/plain; version=0.0.4; charset=utf-8");
    });
    // Port 0 lets the system choose a free port; in both cases a failed bind leaves -1.
    port = requestedPort == 0 ? server->bind_to_any_port(address)
                              : (server->bind_to_port(address, requestedPort) ? requestedPort : -1);
    if (port <= 0) {
        throw std::runtime_error("cannot listen for metrics on " + address + ":" + std::to_string(requestedPort));
    }
    serving = std::thread([this] {
        server->listen_after_bind();
        // Keeps Stop from waiting forever if listening ends before Stop sees it running.
        finished = true;
    });
}

MetricsServer::~MetricsServer() {
    Stop();
}

void MetricsServer::Stop() {
    // stop() does nothing until the serving thread has begun to accept.
    while (!finished && !server->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server->stop();
    // After the first Stop the thread is no longer joinable, so the destructor can call it again.
    if (serving.joinable()) {
        serving.join();
    }
}

}  // namespace QuorvelNS::Host
