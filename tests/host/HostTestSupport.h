#pragma once

#include <grpcpp/grpcpp.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "grpc/health/v1/health.grpc.pb.h"
#include "quorvel/v1/bridge.grpc.pb.h"

namespace QuorvelHostTest {

using namespace std::chrono_literals;
using Message = std::vector<unsigned char>;

// A quorvel-host process on a loopback address, its standard error in a log file. Stopped with
// SIGTERM on destruction if it still runs; a non-zero exit then fails the test.
class HostProcess {
public:
    // Starts the host with these arguments in workDirectory, with extra "NAME=value"
    // environment entries; does not wait for it.
    HostProcess(const std::vector<std::string>& arguments, const std::filesystem::path& workDirectory,
                const std::vector<std::string>& environment = {});
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Waits (at most 15 s) for the line that names the port; false if the host exits first.
    bool WaitUntilListening();
    // "127.x.y.z:<port>" as the start line names it, after WaitUntilListening.
    std::string Address() const;
    std::string Log() const;
    pid_t Pid() const { return pid; }
    void Signal(int signal) const;
    // The exit code, 128 + signal number when killed, or -1 when still running after timeout.
    int WaitForExit(std::chrono::milliseconds timeout);

private:
    pid_t pid = -1;
    int exitStatus = -1;
    std::string address;
    std::filesystem::path logFile;
};

struct CallResult {
    grpc::Status status;
    Message response;
    std::string quorvelCode;  // trailing metadata quorvel-code, if any
};

// A test's own client of the host: the generated stubs and the token as metadata.
class HostClient {
public:
    explicit HostClient(const std::string& address, std::string token = "",
                        std::shared_ptr<grpc::ChannelCredentials> credentials = grpc::InsecureChannelCredentials());

    // With `metadata` beside the token.
    CallResult Send(const Message& message, std::chrono::milliseconds deadline = 10s,
                    const std::map<std::string, std::string>& metadata = {}) const;
    grpc::Status Check(const std::string& service, grpc::health::v1::HealthCheckResponse::ServingStatus* status) const;

    const std::shared_ptr<grpc::Channel>& Channel() const { return channel; }

private:
    std::shared_ptr<grpc::Channel> channel;
    std::string token;
};

// TLS client credentials from PEM files (empty paths: none).
std::shared_ptr<grpc::ChannelCredentials> TlsCredentials(const std::filesystem::path& rootCa,
                                                         const std::filesystem::path& certificate = {},
                                                         const std::filesystem::path& key = {});

std::string ReadFile(const std::filesystem::path& path);

// Runs a shell command, bounded by `timeout` seconds; its exit code and its output.
struct CommandResult {
    int exitCode;
    std::string output;
};
CommandResult RunCommand(const std::string& command, int timeoutSeconds = 20);

// A free TCP port on 127.0.0.1 with nothing listening on it, for a program that needs one
// named in advance.
uint16_t UnusedPort();

// Request messages as the clients write them.
Message LoadLibrary(unsigned char runtime, const std::string& path);
Message InvokeStaticMethod(const std::string& function);
// The first value of a response: its text, "true"/"false" for a bool, "" otherwise.
std::string FirstValue(const Message& response);

// A host's metrics page: series name with its labels, as written on the page, to value.
using Scrape = std::map<std::string, double>;
Scrape ParseMetrics(const std::string& page);
std::string RefusalSeries(const char* reason);
// The port named in the host's line "serving metrics on ...", 0 before it.
int MetricsPort(const HostProcess& host);

using QuorvelTest::TempDirectory;

}  // namespace QuorvelHostTest
