#pragma once

// What the attack tests share: a host with the token, the metrics page and an allow-list of
// the fixture libraries; its metrics and its use of threads, file descriptors and memory; and
// a good client's latency while an attack runs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "HostTestSupport.h"

namespace QuorvelHostTest {

inline constexpr const char* attackToken = "attack-test-token-90b1";

// The metrics page read over a plain socket (empty when it did not come within `timeout`).
std::string GetMetricsPage(int port, std::chrono::milliseconds timeout = 5s);

// Fields of /proc/<pid>/status and the number of open file descriptors.
struct ProcessUse {
    int threads = 0;
    int64_t peakResidentBytes = 0;  // VmHWM
    int openFiles = 0;
};
ProcessUse UseOf(pid_t pid);
// Threads of the process whose name starts with `prefix`.
int ThreadsNamed(pid_t pid, std::string_view prefix);
// Threads of gRPC's executor, a pool gRPC grows by itself up to twice the cores as
// connections come and go, whatever they carry.
inline int GrpcExecutorThreads(pid_t pid) { return ThreadsNamed(pid, "default-executo"); }

// A working directory with allowed/ holding the marker and the slow library, and the token.
class AttackFiles {
public:
    AttackFiles();

    std::filesystem::path Directory() const { return directory.Path(); }
    std::filesystem::path Allowed() const { return Directory() / "allowed"; }
    std::filesystem::path Marker() const { return Allowed() / "libmarker.so"; }
    std::filesystem::path Slow() const { return Allowed() / "libslow.so"; }

    // A host on a free loopback port with the token, the allow-list and a metrics page.
    std::unique_ptr<HostProcess> StartHost(std::vector<std::string> arguments) const;

private:
    TempDirectory directory;
};

// A C++ LoadLibrary of `path` followed by a string of `padding` bytes, which the bridge ignores.
Message PaddedLoad(const std::filesystem::path& path, size_t padding);

// Median time of `calls` good calls (LoadLibrary of the marker, loaded before), made one
// after another; a call that fails counts as an hour.
std::chrono::microseconds MedianGoodCall(const HostClient& client, const std::filesystem::path& marker, int calls);

using HealthAnswer = grpc::health::v1::HealthCheckResponse;

// Health watches opened on a few channels of their own, each waiting for its first answer.
class Watches {
public:
    Watches(const std::string& address, int count) : watches(static_cast<size_t>(count)) {
        for (int i = 0; i < 8; ++i) {
            grpc::ChannelArguments arguments;
            arguments.SetInt("quorvel.test.channel", i);  // a connection of its own
            stubs.push_back(grpc::health::v1::Health::NewStub(
                grpc::CreateCustomChannel(address, grpc::InsecureChannelCredentials(), arguments)));
        }
        for (size_t i = 0; i < watches.size(); ++i) {
            Watch& watch = watches[i];
            watch.reader = stubs[i % stubs.size()]->PrepareAsyncWatch(&watch.context, {}, &queue);
            watch.reader->StartCall(tag(i, Step::Started));
        }
    }
    ~Watches() {
        for (Watch& watch : watches) {
            watch.context.TryCancel();
        }
        while (pending > 0) {
            next(10s);
        }
        queue.Shutdown();
        void* ignored;
        bool ok;
        while (queue.Next(&ignored, &ok)) {
        }
    }

    // Waits until every watch has its first answer or its end; the number that saw SERVING.
    int Serving(std::chrono::seconds timeout) {
        const auto giveUp = std::chrono::steady_clock::now() + timeout;
        while (settled < watches.size() && std::chrono::steady_clock::now() < giveUp) {
            next(1s);
        }
        return serving;
    }
    int Refused(grpc::StatusCode code) const {
        return static_cast<int>(std::count_if(watches.begin(), watches.end(), [&](const Watch& watch) {
            return watch.ended && watch.status.error_code() == code;
        }));
    }

private:
    enum class Step : uintptr_t { Started, Read, Finished };
    struct Watch {
        grpc::ClientContext context;
        HealthAnswer response;
        grpc::Status status;
        std::unique_ptr<grpc::ClientAsyncReader<HealthAnswer>> reader;
        bool ended = false;
    };

    void* tag(size_t index, Step step) {
        ++pending;
        return reinterpret_cast<void*>(index * 4 + static_cast<uintptr_t>(step));
    }

    void next(std::chrono::seconds timeout) {
        void* got = nullptr;
        bool ok = false;
        if (queue.AsyncNext(&got, &ok, std::chrono::system_clock::now() + timeout) !=
            grpc::CompletionQueue::GOT_EVENT) {
            return;
        }
        --pending;
        const auto value = reinterpret_cast<uintptr_t>(got);
        const size_t index = value / 4;
        Watch& watch = watches[index];
        switch (static_cast<Step>(value % 4)) {
            case Step::Started:
                watch.reader->Read(&watch.response, tag(index, Step::Read));
                break;
            case Step::Read:
                if (ok) {
                    serving += watch.response.status() == HealthAnswer::SERVING ? 1 : 0;
                    ++settled;
                } else {
                    watch.reader->Finish(&watch.status, tag(index, Step::Finished));
                }
                break;
            case Step::Finished:
                watch.ended = true;
                // A watch cancelled after its first answer was settled already.
                settled += watch.response.status() == HealthAnswer::UNKNOWN ? 1 : 0;
                break;
        }
    }

    grpc::CompletionQueue queue;
    std::vector<std::unique_ptr<grpc::health::v1::Health::Stub>> stubs;
    std::vector<Watch> watches;
    size_t settled = 0;
    int serving = 0;
    int pending = 0;
};

// A client that opens a connection to the metrics port and sends one byte at a time.
class SlowClients {
public:
    SlowClients(int port, int count) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                fds.push_back(fd);
            } else if (fd >= 0) {
                close(fd);
            }
        }
    }
    ~SlowClients() {
        for (const int fd : fds) {
            close(fd);
        }
    }
    // Sends the next byte of a request on every connection; the number the host has closed.
    int Trickle() {
        const char byte = "GET /metrics HTTP/1.1\r\n"[sent++ % 23];
        int closed = 0;
        for (const int fd : fds) {
            char ignored[256];
            pollfd readable{fd, POLLIN, 0};
            if ((poll(&readable, 1, 0) > 0 && recv(fd, ignored, sizeof ignored, MSG_DONTWAIT) <= 0) ||
                send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
                ++closed;
            }
        }
        return closed;
    }
    int Count() const { return static_cast<int>(fds.size()); }

private:
    std::vector<int> fds;
    size_t sent = 0;
};

}  // namespace QuorvelHostTest
