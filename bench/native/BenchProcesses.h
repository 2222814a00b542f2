#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A server program the benchmarks talk to, started once per process: it runs until this
// object goes away (SIGTERM, then waited for).
class ServerProcess {
public:
    // Starts the program (arguments[0] is its path) and reads the stream it logs to (standard
    // output or standard error) until a line begins with `portPrefix`; the number after it is
    // the port. Throws when it exits first or says nothing within 30 s.
    ServerProcess(const std::vector<std::string>& arguments, int logStream, const std::string& portPrefix);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int Port() const { return port; }

private:
    pid_t child = -1;
    int log = -1;
    int port = 0;
};
