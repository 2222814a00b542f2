#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ProcessResult {
    int exitCode;        // 128 + signal number when the program was killed
    std::string output;  // everything it wrote to standard output
};

// Runs a program directly (no shell; arguments[0] is its path) and waits for it. Its
// standard error goes to ours.
ProcessResult RunProcess(const std::vector<std::string>& arguments);

// A program started in the background (no shell; arguments[0] is its path) whose standard
// error is read by us, line by line. Its standard output goes to ours. A process still
// running when this object goes away is killed.
class BackgroundProcess {
public:
    explicit BackgroundProcess(const std::vector<std::string>& arguments);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // The next line of its standard error, without the newline; nullopt when it closed its
    // standard error or wrote no whole line within the timeout.
    std::optional<std::string> NextLine(std::chrono::milliseconds timeout);

    // Sends SIGTERM and waits up to `timeout` for it to exit; its exit code (128 + signal
    // number when killed), or nullopt when it did not exit in time (it is then killed).
    // The lines it wrote meanwhile are passed to `onLine`.
    std::optional<int> Terminate(std::chrono::milliseconds timeout,
                                 const std::function<void(const std::string&)>& onLine);

private:
    pid_t child = -1;
    int errorOutput = -1;
    std::string pending;  // read, but not yet a whole line
};
