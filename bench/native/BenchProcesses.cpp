/*
 * Runs a server as a child process whose log stream is a pipe back to this one. The constructor
 * forks, then reads that pipe until the port is known, so a finished object means a listening
 * server. The destructor ends the child and reaps it.
 */
#include "BenchProcesses.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <system_error>

ServerProcess::ServerProcess(const std::vector<std::string>& arguments, int logStream, const std::string& portPrefix) {
    int pipeEnds[2];
    // The close-on-exec flag keeps the pipe's own descriptors out of the started program; the copy
    // dup2 makes does not carry the flag and stays open.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::fflush(nullptr);
    child = fork();
    if (child < 0) {
        throw std::system_error(errno, std::generic_category(), "fork");
    }
    if (child == 0) {
        dup2(pipeEnds[1], logStream);
        execv(argv[0], argv.data());
        std::perror(argv[0]);
        // Skips the exit handlers and stdio buffers copied from the parent.
        _exit(127);
    }
    // With this end still open here, read would never report the end of the stream after the child
    // exits.
    close(pipeEnds[1]);
    log = pipeEnds[0];

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd readable{log, POLLIN, 0};
        // Waits at most 100 ms at a time, so the deadline is checked even when the server is
        // silent.
        if (poll(&readable, 1, 100) <= 0) {
            continue;
        }
        char buffer[1024];
        const ssize_t count = read(log, buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(count));
        if (const auto at = text.find(portPrefix); at != std::string::npos) {
            // A read can stop inside the number ("50" of "50051"), so the port is parsed only once
            // its newline has arrived.
            const auto end = text.find('\n', at);
            if (end != std::string::npos) {
                port = std::stoi(text.substr(at + portPrefix.size(), end - at - portPrefix.size()));
                return;
            }
        }
    }
    // A throwing constructor gets no destructor call, so the child and the pipe are cleaned up
    // here.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(log);
    throw std::runtime_error(arguments[0] + " did not report its port: " + text);
}

ServerProcess::~ServerProcess() {
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    // Closed after the wait, so the server can still log while it shuts down.
    close(log);
}
