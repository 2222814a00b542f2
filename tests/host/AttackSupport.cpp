#include "AttackSupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "QuorvelWireBuilder.h"

namespace QuorvelHostTest {

namespace fs = std::filesystem;

std::string GetMetricsPage(int port, std::chrono::milliseconds timeout) {
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::string received;
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[16384];
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
            pollfd readable{fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
                received.clear();
                break;
            }
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            received.append(buffer, static_cast<size_t>(got));
        }
    }
    if (fd >= 0) {
        close(fd);
    }
    const size_t body = received.find("\r\n\r\n");
    return received.starts_with("HTTP/1.1 200") && body != std::string::npos ? received.substr(body + 4) : "";
}

ProcessUse UseOf(pid_t pid) {
    ProcessUse use;
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::ifstream status(proc / "status");
    for (std::string line; std::getline(status, line);) {
        std::istringstream fields(line);
        std::string name;
        int64_t value = 0;
        fields >> name >> value;
        if (name == "Threads:") {
            use.threads = static_cast<int>(value);
        } else if (name == "VmHWM:") {
            use.peakResidentBytes = value * 1024;
        }
    }
    std::error_code error;
    for (auto entry = fs::directory_iterator(proc / "fd", error); !error && entry != fs::directory_iterator();
         entry.increment(error)) {
        ++use.openFiles;
    }
    return use;
}

int ThreadsNamed(pid_t pid, std::string_view prefix) {
    int count = 0;
    std::error_code error;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (auto task = fs::directory_iterator(tasks, error); !error && task != fs::directory_iterator();
         task.increment(error)) {
        std::string name;
        std::getline(std::ifstream(task->path() / "comm"), name);
        count += name.starts_with(prefix) ? 1 : 0;
    }
    return count;
}

AttackFiles::AttackFiles() {
    fs::create_directories(Allowed());
    fs::copy_file(QUORVEL_HOST_FIXTURE_MARKER, Marker());
    fs::copy_file(QUORVEL_HOST_FIXTURE_SLOW, Slow());
    std::ofstream(Directory() / "token") << attackToken << "\n";
}

std::unique_ptr<HostProcess> AttackFiles::StartHost(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(),
                     {"--listen", "127.0.0.1:0", "--metrics-listen", "127.0.0.1:0", "--token-file",
                      (Directory() / "token").string(), "--allow-load", Allowed().string()});
    auto host = std::make_unique<HostProcess>(
        arguments, Directory(), std::vector<std::string>{"QUORVEL_HOST_TEST_MARKER=" + (Directory() / "marker").string()});
    EXPECT_TRUE(host->WaitUntilListening()) << host->Log();
    return host;
}

Message PaddedLoad(const fs::path& path, size_t padding) {
    QuorvelWireMessage message = QuorvelWireRequest(QUORVEL_WIRE_RUNTIME_CPP, QUORVEL_WIRE_COMMAND_LOAD_LIBRARY);
    QuorvelWireAddString(&message, path.c_str());
    const std::string text(padding, 'p');
    QuorvelWireAddString(&message, text.c_str());
    Message bytes(message.bytes, message.bytes + message.length);
    QuorvelWireFree(&message);
    return bytes;
}

std::chrono::microseconds MedianGoodCall(const HostClient& client, const fs::path& marker, int calls) {
    const Message load = LoadLibrary(QUORVEL_WIRE_RUNTIME_CPP, marker);
    std::vector<std::chrono::microseconds> times;
    for (int i = 0; i < calls; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const bool answered = client.Send(load, 5s).status.ok();
        times.push_back(answered ? std::chrono::duration_cast<std::chrono::microseconds>(
                                       std::chrono::steady_clock::now() - start)
                                 : std::chrono::hours(1));
    }
    std::nth_element(times.begin(), times.begin() + calls / 2, times.end());
    return times[static_cast<size_t>(calls / 2)];
}

}  // namespace QuorvelHostTest
