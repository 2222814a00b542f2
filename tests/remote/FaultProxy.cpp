/*
 * Relays TCP connections on a single background thread that polls the listening socket and both
 * ends of each pair. The public setters only change a settings struct under a mutex; the thread
 * copies it once per pass and then applies it. A pass opens or closes the listener, resets and
 * erases pairs, refills the byte budgets, polls, moves bytes and accepts new connections last. The
 * listener and the pairs need no lock, because the constructor finishes with the listener before
 * starting the thread and the destructor joins the thread before touching either.
 */
#include "FaultProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace QuorvelRemoteTest {

namespace {

using Clock = std::chrono::steady_clock;

// The most one read takes, and with no rate limit also the budget of a direction for one pass.
constexpr size_t chunkBytes = 16 * 1024;
// Bounds the wait when no socket is ready, so that changed settings, a stop and refilled budgets
// are noticed.
constexpr int pollMs = 2;

sockaddr_in socketAddress(const std::string& address, uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    // Takes numeric addresses only; a host name throws.
    if (inet_pton(AF_INET, address.c_str(), &result.sin_addr) != 1) {
        throw std::runtime_error("not an IPv4 address: " + address);
    }
    return result;
}

void setNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Closes with a TCP RST instead of a FIN.
void resetAndClose(int fd) {
    // Lingering switched on with a time of zero makes close drop unsent data and send the RST.
    const linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(fd);
}

// One relayed connection: side 0 the client, side 1 the target. Direction d carries the bytes
// read from side d to side 1 - d.
struct Pair {
    std::array<int, 2> fd{-1, -1};
    // Bytes read but not yet fully sent. Direction d reads again only once its buffer is empty, so
    // it holds at most one chunk.
    std::array<std::vector<char>, 2> pending;
    std::array<size_t, 2> written{0, 0};
    // Marks the pair for removal at the next pass; erasing it at once would shift the pairs
    // against their poll entries.
    bool closed = false;

    void Close(bool reset) {
        for (int& side : fd) {
            reset ? resetAndClose(side) : (void)close(side);
            // A pair may be closed again before it is erased. With -1 that close fails with EBADF
            // and cannot hit a descriptor number reused meanwhile.
            side = -1;
        }
        closed = true;
    }
};

}  // namespace

class FaultProxy::Relay {
public:
    Relay(const std::string& address, const std::string& targetAddress, uint16_t targetPort)
        : listenAddress(socketAddress(address, 0)), target(socketAddress(targetAddress, targetPort)) {
        // Runs before the thread starts, so a failure to listen throws to the caller and the port
        // is known on return.
        openListener();
        port = ntohs(listenAddress.sin_port);
        thread = std::thread([this] { run(); });
    }

    ~Relay() {
        stopping = true;
        thread.join();
        for (auto& pair : pairs) {
            pair.Close(false);
        }
        if (listener >= 0) {
            close(listener);
        }
    }

    uint16_t Port() const { return port; }

    void SetMode(Mode mode) {
        std::lock_guard lock(settingsLock);
        settings.mode = mode;
    }
    void SetBytesPerSecond(size_t rate) {
        std::lock_guard lock(settingsLock);
        settings.bytesPerSecond = rate;
    }
    void SetListening(bool listening) {
        std::lock_guard lock(settingsLock);
        settings.listening = listening;
    }

private:
    struct Settings {
        Mode mode = Mode::Pass;
        size_t bytesPerSecond = 0;
        bool listening = true;
    };

    // Binds the port chosen the first time again afterwards.
    void openListener() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        // Lets a later bind to the same port succeed while connections accepted on it are still
        // open or in TIME_WAIT.
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        socklen_t length = sizeof listenAddress;
        if (listener < 0 || bind(listener, reinterpret_cast<const sockaddr*>(&listenAddress), length) != 0 ||
            listen(listener, 64) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&listenAddress), &length) != 0) {
            throw std::runtime_error("the fault proxy cannot listen");
        }
        // Lets the accept loop end with EAGAIN once no connection is waiting.
        setNonBlocking(listener);
    }

    void accept(Mode mode) {
        for (int client; (client = ::accept(listener, nullptr, nullptr)) >= 0;) {
            if (mode == Mode::Reset) {
                resetAndClose(client);
                continue;
            }
            const int server = socket(AF_INET, SOCK_STREAM, 0);
            // The socket is still blocking here, so the connection to the target is established or
            // has failed before the pair exists. On failure the client sees a reset.
            if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
                resetAndClose(client);
                if (server >= 0) {
                    close(server);
                }
                continue;
            }
            setNonBlocking(client);
            setNonBlocking(server);
            Pair pair;
            pair.fd = {client, server};
            pairs.push_back(std::move(pair));
        }
    }

    // Moves what it may in direction d of a pair; false when the pair has ended.
    bool move(Pair& pair, int d, short readyFrom, short readyTo, size_t& budget) {
        auto& pending = pair.pending[d];
        // A hang-up or error also leads to a read, which then reports how the connection ended.
        if (pending.empty() && (readyFrom & (POLLIN | POLLHUP | POLLERR)) && budget > 0) {
            pending.resize(std::min(chunkBytes, budget));
            const ssize_t got = read(pair.fd[d], pending.data(), pending.size());
            if (got <= 0) {
                pending.clear();
                // End of stream (0) or a real error ends the pair in both directions; EAGAIN only
                // means nothing to read yet.
                return got < 0 && errno == EAGAIN;
            }
            pending.resize(static_cast<size_t>(got));
            budget -= static_cast<size_t>(got);
            pair.written[d] = 0;
            readyTo |= POLLOUT;  // try at once; a full socket says EAGAIN
        }
        if (!pending.empty() && (readyTo & POLLOUT)) {
            // MSG_NOSIGNAL: a peer that reset its end gives EPIPE, not SIGPIPE.
            const ssize_t sent = send(pair.fd[1 - d], pending.data() + pair.written[d],
                                      pending.size() - pair.written[d], MSG_NOSIGNAL);
            if (sent < 0) {
                return errno == EAGAIN;
            }
            // A send may take only part: of 16384 bytes it takes 10000, and the next send starts
            // at 10000 with 6384 left.
            pair.written[d] += static_cast<size_t>(sent);
            if (pair.written[d] == pending.size()) {
                pending.clear();
            }
        }
        return true;
    }

    void run() {
        // Bytes each direction may still read, shared by all pairs.
        std::array<size_t, 2> budget{0, 0};
        auto refilled = Clock::now();
        while (!stopping) {
            Settings now;
            {
                std::lock_guard lock(settingsLock);
                now = settings;
            }
            if (now.listening != (listener >= 0)) {
                if (now.listening) {
                    openListener();
                } else {
                    close(listener);
                    listener = -1;
                }
            }
            if (now.mode == Mode::Reset) {
                for (auto& pair : pairs) {
                    pair.Close(true);
                }
            }
            // Must come before the poll list is built, which gives every remaining pair two
            // entries.
            std::erase_if(pairs, [](const Pair& pair) { return pair.closed; });

            const auto time = Clock::now();
            const double seconds = std::chrono::duration<double>(time - refilled).count();
            refilled = time;
            for (size_t& left : budget) {
                if (now.bytesPerSecond == 0) {
                    left = chunkBytes;
                } else {
                    // At most 20 ms of bytes at once, so that the rate holds over short spans too.
                    const size_t burst = std::max<size_t>(now.bytesPerSecond / 50, 512);
                    // At 204800 bytes per second the burst is 4096, and a pass 2 ms after the last
                    // adds 409 bytes, up to that cap. Rates below 25600 get a burst of 512.
                    left = std::min(burst, left + static_cast<size_t>(seconds * double(now.bytesPerSecond)));
                }
            }

            std::vector<pollfd> polled;
            if (listener >= 0) {
                polled.push_back({listener, POLLIN, 0});
            }
            const bool moving = now.mode == Mode::Pass;
            for (const auto& pair : pairs) {
                for (int d = 0; d < 2; ++d) {
                    short events = 0;
                    // Asking for input that may not be taken yet would make poll return at once,
                    // over and over.
                    if (moving && pair.pending[d].empty() && budget[d] > 0) {
                        events |= POLLIN;
                    }
                    // Side d receives what direction 1 - d has read.
                    if (moving && !pair.pending[1 - d].empty()) {
                        events |= POLLOUT;
                    }
                    // Added even with no events, since poll reports hang-ups and errors regardless
                    // and the index arithmetic below counts on two entries per pair.
                    polled.push_back({pair.fd[d], events, 0});
                }
            }
            poll(polled.data(), polled.size(), pollMs);
            // With a listener, pair 1 has entries 3 and 4; without one, 2 and 3.
            const size_t first = listener >= 0 ? 1 : 0;
            for (size_t i = 0; i < pairs.size(); ++i) {
                Pair& pair = pairs[i];
                const short side0 = polled[first + 2 * i].revents;
                const short side1 = polled[first + 2 * i + 1].revents;
                if (!moving) {
                    // A stalled link says nothing, but a peer that reset its end is gone.
                    if ((side0 | side1) & (POLLHUP | POLLERR)) {
                        pair.Close(false);
                    }
                } else if (!move(pair, 0, side0, side1, budget[0]) || !move(pair, 1, side1, side0, budget[1])) {
                    pair.Close(false);
                }
            }
            // Comes after the loop over the pairs, because accepting appends pairs that have no
            // poll entries in this pass.
            if (first == 1 && (polled[0].revents & POLLIN)) {
                accept(now.mode);
            }
        }
    }

    sockaddr_in listenAddress;  // the thread's after the start
    // Set once before the thread starts, so Port() can read it without a lock, while listenAddress
    // is written again whenever the listener reopens.
    uint16_t port = 0;
    const sockaddr_in target;
    int listener = -1;
    std::vector<Pair> pairs;
    std::mutex settingsLock;
    Settings settings;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

FaultProxy::FaultProxy(const std::string& address, const std::string& targetAddress, uint16_t targetPort)
    : relay(std::make_unique<Relay>(address, targetAddress, targetPort)) {}

// Defined here because destroying the unique_ptr needs the complete Relay type, which the header
// only declares.
FaultProxy::~FaultProxy() = default;

uint16_t FaultProxy::Port() const {
    return relay->Port();
}
void FaultProxy::SetMode(Mode mode) {
    relay->SetMode(mode);
}
void FaultProxy::SetBytesPerSecond(size_t rate) {
    relay->SetBytesPerSecond(rate);
}
void FaultProxy::StopListening() {
    relay->SetListening(false);
}
void FaultProxy::Listen() {
    relay->SetListening(true);
}

}  // namespace QuorvelRemoteTest
