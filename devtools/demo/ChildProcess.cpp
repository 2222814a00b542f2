/*
 * Starts programs with fork and execv and reads their output through a pipe. RunProcess collects
 * standard output until it closes and then reaps the child. BackgroundProcess keeps the child and
 * the read end of its standard error across calls: NextLine cuts lines from the shared pending
 * text, and Terminate uses it to drain remaining output before reaping. A child of -1 means there
 * is no process left to signal or wait for.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <system_error>
#include <thread>

namespace {

// The pointers refer to the caller's strings, which must stay alive and unchanged until execv. The
// closing null marks the end of the list for execv.
std::vector<char*> ArgumentVector(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// An exit with 3 gives 3; a death by SIGKILL, signal 9, gives 137.
int ExitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    auto argv = ArgumentVector(arguments);

    // Buffered output would otherwise be written twice, once by each process.
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        throw std::system_error(errno, std::generic_category(), "fork");
    }
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        execv(argv[0], argv.data());
        std::perror(argv[0]);
        // _exit skips the exit handlers and stream flushing inherited from the parent, which must
        // not run twice.
        _exit(127);
    }

    // While the parent held its own write end, read would never report the end of the output.
    close(pipeEnds[1]);
    ProcessResult result{0, {}};
    char buffer[4096];
    ssize_t count;
    // Reading comes before waitpid because a child that fills the pipe blocks until someone
    // empties it, and waiting first would then never end.
    while ((count = read(pipeEnds[0], buffer, sizeof buffer)) != 0) {
        if (count > 0) {
            result.output.append(buffer, static_cast<size_t>(count));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(pipeEnds[0]);

    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = ExitCodeOf(status);
    return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    // Close-on-exec: no other child of ours keeps the pipe open.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    auto argv = ArgumentVector(arguments);
    std::cout.flush();
    std::fflush(nullptr);
    child = fork();
    if (child < 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        throw std::system_error(error, std::generic_category(), "fork");
    }
    if (child == 0) {
        // The duplicate does not inherit close-on-exec, so it survives execv while both original
        // ends close. If execv fails, the perror text travels through the pipe and reaches
        // NextLine.
        dup2(pipeEnds[1], STDERR_FILENO);
        execv(argv[0], argv.data());
        std::perror(argv[0]);
        _exit(127);
    }
    close(pipeEnds[1]);
    errorOutput = pipeEnds[0];
}

BackgroundProcess::~BackgroundProcess() {
    // Terminate sets child to -1 once it has reaped it, so a process id the system may have reused
    // is not signalled here.
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    if (errorOutput >= 0) {
        close(errorOutput);
    }
}

std::optional<std::string> BackgroundProcess::NextLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Buffered lines come before any wait. After one read of "a\nb\nc", two calls return "a"
        // and "b" without polling, and "c" stays pending.
        if (const auto newline = pending.find('\n'); newline != std::string::npos) {
            std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            return line;
        }
        // Recomputed each round, so interruptions and partial lines do not extend the timeout.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd readable{errorOutput, POLLIN, 0};
        const int ready = poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        char buffer[4096];
        const ssize_t count = read(errorOutput, buffer, sizeof buffer);
        if (count == 0 || (count < 0 && errno != EINTR)) {
            return std::nullopt;
        }
        if (count > 0) {
            pending.append(buffer, static_cast<size_t>(count));
        }
    }
}

std::optional<int> BackgroundProcess::Terminate(std::chrono::milliseconds timeout,
                                                const std::function<void(const std::string&)>& onLine) {
    if (child <= 0) {
        return std::nullopt;
    }
    kill(child, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Its standard error closes when it exits.
    while (const auto line = NextLine(
               std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()))) {
        onLine(*line);
    }
    int status = 0;
    while (true) {
        // WNOHANG returns 0 while the child runs. Testing before the deadline check means a child
        // that has already exited is still reaped when draining used up the time.
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            child = -1;
            return ExitCodeOf(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;  // the destructor kills it
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
