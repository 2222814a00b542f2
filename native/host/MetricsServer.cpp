/*
 * Serves one HTTP request per connection from a single thread built around poll(). The constructor
 * binds the listener, makes a wake pipe and starts serve(), which keeps the open connections in a
 * list. A connection is read until its request head is complete, then written until its answer is
 * gone, then closed. Stop() writes a byte to the pipe, which ends the loop, and joins the thread.
 * The destructor closes the listener and the pipe only after that join, because serve() polls
 * them.
 */
#include "MetricsServer.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <list>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "HostLog.h"

namespace QuorvelNS::Host {

namespace {

using Clock = std::chrono::steady_clock;

// A scrape's request is one short line and a few headers.
constexpr size_t maxRequestBytes = 8192;

// An empty `answer` means reading, a filled one means writing. response() puts in a status line,
// so an answer is not empty once it is set.
struct Connection {
    int fd;
    Clock::time_point deadline;
    std::string received;
    std::string answer;  // empty while the request is still being read
    size_t sent = 0;
};

void closeQuietly(int fd) {
    if (fd >= 0) {
        close(fd);
    }
}

int listenOn(const std::string& address, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return -1;
    }
    int fd = -1;
    // The first candidate that gets through socket, options, bind and listen wins. One that fails
    // on the way is closed and reset to -1, so the loop moves on to the next.
    for (addrinfo* candidate = found; candidate != nullptr && fd < 0; candidate = candidate->ai_next) {
        fd = socket(candidate->ai_family, candidate->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int reuse = 1;
        // SO_REUSEADDR lets a restarted host bind again while connections that the old one closed
        // are still in TIME_WAIT.
        if (fd >= 0 && (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
                        bind(fd, candidate->ai_addr, candidate->ai_addrlen) != 0 || listen(fd, 128) != 0)) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

// Asks the socket itself, since with a requested port of 0 the system picks the number.
int boundPort(int fd) {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        return -1;
    }
    return bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

std::string response(const char* status, std::string_view body, const char* contentType) {
    std::string text = std::string("HTTP/1.1 ") + status + "\r\nContent-Type: " + contentType +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    text += body;
    return text;
}

// The answer to a whole request head, from its request line alone.
std::string answer(std::string_view head, const std::function<std::string()>& render) {
    const std::string_view line = head.substr(0, head.find("\r\n"));
    const size_t methodEnd = line.find(' ');
    // For "GET /metrics?x=1 HTTP/1.1" methodEnd is 3 and targetEnd is 16, which makes the target
    // the 12 characters "/metrics?x=1". The query is cut off before the path is compared.
    const size_t targetEnd = line.find(' ', methodEnd == std::string_view::npos ? 0 : methodEnd + 1);
    if (methodEnd == std::string_view::npos || targetEnd == std::string_view::npos ||
        !line.substr(targetEnd + 1).starts_with("HTTP/1.")) {
        return response("400 Bad Request", "bad request\n", "text/plain");
    }
    const std::string_view target = line.substr(methodEnd + 1, targetEnd - methodEnd - 1);
    if (line.substr(0, methodEnd) != "GET") {
        return response("405 Method Not Allowed", "only GET\n", "text/plain");
    }
    if (target.substr(0, target.find('?')) != "/metrics") {
        return response("404 Not Found", "not found\n", "text/plain");
    }
    // render() runs only for a request that passed every check above, and the other connections
    // wait while it does.
    return response("200 OK", render(), "text/plain; version=0.0.4; charset=utf-8");
}

// Reads what has arrived; false when the connection is finished with (closed, failed, too big).
bool readRequest(Connection& connection, const std::function<std::string()>& render) {
    char buffer[2048];
    // One read a round is enough: poll() reports the socket again while bytes are left in it.
    const ssize_t got = recv(connection.fd, buffer, sizeof buffer, 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        return false;
    }
    if (got > 0) {
        connection.received.append(buffer, static_cast<size_t>(got));
    }
    // Searches all that was received, not just the new bytes, as the blank line may be split
    // between two reads.
    const size_t headEnd = connection.received.find("\r\n\r\n");
    if (headEnd != std::string::npos) {
        connection.answer = answer(std::string_view(connection.received).substr(0, headEnd), render);
    } else if (connection.received.size() > maxRequestBytes) {
        // The size is checked after each append, so `received` holds at most 8192 + 2048 = 10240
        // bytes.
        connection.answer = response("431 Request Header Fields Too Large", "request too large\n", "text/plain");
    }
    return true;
}

// Writes what the socket takes; false when the answer is sent or the peer is gone.
bool writeAnswer(Connection& connection) {
    // MSG_NOSIGNAL makes a vanished peer an error result here; without it SIGPIPE would by default
    // end the whole process.
    const ssize_t wrote = send(connection.fd, connection.answer.data() + connection.sent,
                               connection.answer.size() - connection.sent, MSG_NOSIGNAL);
    if (wrote < 0) {
        return errno == EAGAIN || errno == EINTR;
    }
    // A send may take only part of the answer; `sent` is where the next one goes on.
    connection.sent += static_cast<size_t>(wrote);
    return connection.sent < connection.answer.size();
}

}  // namespace

MetricsServer::MetricsServer(const std::string& address, int requestedPort, std::function<std::string()> render,
                             MetricsServerLimits limits)
    : render(std::move(render)), limits(limits) {
    listener = listenOn(address, requestedPort);
    port = listener >= 0 ? boundPort(listener) : -1;
    int wake[2];
    // A port of -1 stands for a failed listen as well as a failed lookup of the port, and then no
    // pipe is made. The listener is closed here because the destructor does not run when a
    // constructor throws.
    if (port <= 0 || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        closeQuietly(listener);
        throw std::runtime_error("cannot listen for metrics on " + address + ":" + std::to_string(requestedPort));
    }
    wakeRead = wake[0];
    wakeWrite = wake[1];
    // Started last, as serve() uses the listener and the pipe at once.
    serving = std::thread([this] { serve(); });
}

MetricsServer::~MetricsServer() {
    Stop();
    closeQuietly(listener);
    closeQuietly(wakeRead);
    closeQuietly(wakeWrite);
}

void MetricsServer::Stop() {
    // No longer joinable after the first Stop(), so the destructor's call does nothing then.
    if (serving.joinable()) {
        const char stop = 1;
        (void)!write(wakeWrite, &stop, 1);
        serving.join();
    }
}

void MetricsServer::serve() {
    // Oldest first, so that the one a new connection past the limit ends is at the front.
    std::list<Connection> connections;
    std::vector<pollfd> polled;
    while (true) {
        // Rebuilt each round: slot 0 is the wake pipe, slot 1 the listener, and connection n is at
        // slot n + 2.
        polled.assign({{wakeRead, POLLIN, 0}, {listener, POLLIN, 0}});
        Clock::time_point nearest = Clock::now() + std::chrono::hours(1);
        for (const Connection& connection : connections) {
            polled.push_back({connection.fd, static_cast<short>(connection.answer.empty() ? POLLIN : POLLOUT), 0});
            nearest = std::min(nearest, connection.deadline);
        }
        // Rounded up, so that 1.2 ms left waits 2 ms; rounding down would wake before the deadline
        // and spin. The floor of 0 matters because a negative timeout makes poll() wait without
        // end.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nearest - Clock::now());
        if (poll(polled.data(), polled.size(), static_cast<int>(std::max<int64_t>(wait.count(), 0))) < 0 &&
            errno != EINTR) {
            break;
        }
        if (polled[0].revents != 0) {
            break;
        }
        // Connections first, so that the indices of `polled` still match the list.
        const auto now = Clock::now();
        size_t index = 2;
        // The index advances for an erased connection too, which keeps it in step with `polled`.
        for (auto connection = connections.begin(); connection != connections.end(); ++index) {
            const short events = polled[index].revents;
            bool open = connection->deadline > now;
            if (!open) {
                LogLine("metrics: ended a connection that was not answered within " +
                        std::to_string(limits.requestDeadline.count()) + " ms");
            }
            if (open && events != 0) {
                open = connection->answer.empty() ? readRequest(*connection, render) : writeAnswer(*connection);
                // A fresh answer is tried at once rather than after another poll(); a small one
                // usually leaves whole.
                if (open && !connection->answer.empty() && connection->sent == 0) {
                    open = writeAnswer(*connection);
                }
            }
            if (open) {
                ++connection;
            } else {
                close(connection->fd);
                connection = connections.erase(connection);
            }
        }
        if ((polled[1].revents & POLLIN) != 0) {
            int fd;
            // Takes every waiting connection until accept4 fails, which needs the listener to be
            // non-blocking. The new ones are first polled in the next round.
            while ((fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
                if (connections.size() >= static_cast<size_t>(limits.maxConnections)) {
                    LogLine("metrics: more than " + std::to_string(limits.maxConnections) +
                            " open connections, ending the oldest");
                    close(connections.front().fd);
                    connections.pop_front();
                }
                connections.push_back({fd, Clock::now() + limits.requestDeadline, {}, {}});
            }
        }
    }
    for (const Connection& connection : connections) {
        close(connection.fd);
    }
}

}  // namespace QuorvelNS::Host
