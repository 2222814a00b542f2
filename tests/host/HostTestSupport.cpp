/*
 * Runs quorvel-host as a child process, calls it over gRPC and turns its output into values a test
 * can compare. The child writes both output streams to one log file, from which the listening
 * address, the metrics port and failure details are read. Request builders produce byte vectors
 * for HostClient::Send, and FirstValue decodes what comes back. WaitUntilListening must succeed
 * before Address holds anything, and WaitForExit is the single place that reaps the child and
 * records the status that later calls rely on.
 */
#include "HostTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "QuorvelWireBuilder.h"
#include "core/protocol/WireReader.h"

extern char** environ;

namespace QuorvelHostTest {

namespace {

// The result points into the given strings, so they must outlive it unchanged; posix_spawn finds
// the end of either list by the closing null.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& text : strings) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

Message finish(QuorvelWireMessage& message) {
    Message bytes(message.bytes, message.bytes + message.length);
    QuorvelWireFree(&message);
    return bytes;
}

}  // namespace

// The object's address in the name gives hosts alive together in one directory separate logs.
HostProcess::HostProcess(const std::vector<std::string>& arguments, const std::filesystem::path& workDirectory,
                         const std::vector<std::string>& environment)
    : logFile(workDirectory / ("host-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".log")) {
    std::vector<std::string> argv{QUORVEL_HOST_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Extra entries go first: where a name occurs twice, getenv in glibc returns the first match,
    // so the test's value wins over the inherited one.
    std::vector<std::string> envp(environment);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        envp.emplace_back(*entry);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in this order in the child. Stdout is duplicated from the already opened
    // stderr, so both share one file offset and do not overwrite each other, and the log is opened
    // before the directory changes, so a relative workDirectory still resolves.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, workDirectory.c_str());
    auto argPointers = pointers(argv);
    auto envPointers = pointers(envp);
    const int error = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // Throwing here keeps the destructor from running, so kill is never called with pid -1, which
    // would signal every process it may reach.
    if (error != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

// A host still running is stopped as an operator stops it, and must exit cleanly: a sanitizer
// report at exit makes the status non-zero.
HostProcess::~HostProcess() {
    // A host that has already ended is not judged here; a test that expects an exit checks its
    // status itself.
    if (WaitForExit(0ms) != -1) {
        return;
    }
    kill(pid, SIGTERM);
    if (WaitForExit(15s) == -1) {
        kill(pid, SIGKILL);
        WaitForExit(10s);
        ADD_FAILURE() << "the host did not stop on SIGTERM\n" << Log();
    } else if (exitStatus != 0) {
        ADD_FAILURE() << "the host exited with " << exitStatus << " on SIGTERM\n" << Log();
    }
}

bool HostProcess::WaitUntilListening() {
    static const std::regex listening("listening on (127\\.[0-9.]+):([0-9]+)");
    const auto giveUp = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < giveUp) {
        std::smatch match;
        // Needs a name, because match holds iterators into this string.
        const std::string log = Log();
        if (std::regex_search(log, match, listening)) {
            address = match[1].str() + ":" + match[2].str();
            return true;
        }
        if (WaitForExit(0ms) != -1) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

std::string HostProcess::Address() const {
    return address;
}

std::string HostProcess::Log() const {
    return ReadFile(logFile);
}

void HostProcess::Signal(int signal) const {
    // After the child is reaped its pid may belong to another process.
    if (exitStatus == -1) {
        kill(pid, signal);
    }
}

int HostProcess::WaitForExit(std::chrono::milliseconds timeout) {
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    while (exitStatus == -1) {
        int status = 0;
        // Reaping works once per child, so the status is kept and later calls return it without
        // waiting. A zero timeout still polls one time.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= giveUp) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    return exitStatus;
}

HostClient::HostClient(const std::string& address, std::string token,
                       std::shared_ptr<grpc::ChannelCredentials> credentials)
    : channel(grpc::CreateChannel(address, credentials)), token(std::move(token)) {}

CallResult HostClient::Send(const Message& message, std::chrono::milliseconds deadline,
                            const std::map<std::string, std::string>& metadata) const {
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + deadline);
    // An empty token sends no header at all, which is how a test plays a caller without
    // credentials.
    if (!token.empty()) {
        context.AddMetadata("authorization", "Bearer " + token);
    }
    for (const auto& [key, value] : metadata) {
        context.AddMetadata(key, value);
    }
    quorvel::v1::SendRequest request;
    request.set_message(message.data(), message.size());
    quorvel::v1::SendResponse response;
    CallResult result;
    result.status = quorvel::v1::Bridge::NewStub(channel)->Send(&context, request, &response);
    result.response.assign(response.message().begin(), response.message().end());
    // Trailing metadata may be read only once the call has finished, as it has here; the value is
    // copied by length because it refers to memory of the context.
    const auto& trailing = context.GetServerTrailingMetadata();
    if (const auto code = trailing.find("quorvel-code"); code != trailing.end()) {
        result.quorvelCode.assign(code->second.data(), code->second.size());
    }
    return result;
}

// *status is written even when the call fails, so the returned status has to be looked at first.
grpc::Status HostClient::Check(const std::string& service,
                               grpc::health::v1::HealthCheckResponse::ServingStatus* status) const {
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + 5s);
    grpc::health::v1::HealthCheckRequest request;
    request.set_service(service);
    grpc::health::v1::HealthCheckResponse response;
    const grpc::Status result = grpc::health::v1::Health::NewStub(channel)->Check(&context, request, &response);
    *status = response.status();
    return result;
}

std::shared_ptr<grpc::ChannelCredentials> TlsCredentials(const std::filesystem::path& rootCa,
                                                         const std::filesystem::path& certificate,
                                                         const std::filesystem::path& key) {
    grpc::SslCredentialsOptions options;
    options.pem_root_certs = ReadFile(rootCa);
    if (!certificate.empty()) {
        options.pem_cert_chain = ReadFile(certificate);
        options.pem_private_key = ReadFile(key);
    }
    return grpc::SslCredentials(options);
}

// A missing file gives an empty string, not an error, so the log can be polled before the child
// has created it.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

CommandResult RunCommand(const std::string& command, int timeoutSeconds) {
    // timeout covers one simple command, not a list or pipeline, and exits with 124 when the time
    // is up.
    const std::string bounded = "timeout " + std::to_string(timeoutSeconds) + " " + command + " 2>&1";
    FILE* pipe = popen(bounded.c_str(), "r");
    if (pipe == nullptr) {
        return {-1, "cannot run " + command};
    }
    std::string output;
    char buffer[4096];
    size_t read;
    while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, read);
    }
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// The zeroed port makes the kernel choose one, and getsockname reads the choice.
uint16_t UnusedPort() {
    const int socketFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socketFd < 0 || bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot find a free port");
    }
    close(socketFd);
    return ntohs(address.sin_port);
}

Message LoadLibrary(unsigned char runtime, const std::string& path) {
    QuorvelWireMessage message = QuorvelWireRequest(runtime, QUORVEL_WIRE_COMMAND_LOAD_LIBRARY);
    QuorvelWireAddString(&message, path.c_str());
    return finish(message);
}

// Always addressed to the Go runtime; a test that wants another one overwrites the runtime byte.
Message InvokeStaticMethod(const std::string& function) {
    QuorvelWireMessage message = QuorvelWireRequest(QUORVEL_WIRE_RUNTIME_GO, QUORVEL_WIRE_COMMAND_INVOKE_STATIC_METHOD);
    QuorvelWireAddString(&message, function.c_str());
    return finish(message);
}

// An empty result is ambiguous: a bad header, no value, another type and an empty string look
// alike.
std::string FirstValue(const Message& response) {
    using namespace QuorvelNS::Cpp::Core::Protocol;
    WireReader reader(response);
    WireElement value;
    if (reader.CheckHeader() != WireStatus::Ok || reader.Next(value) != WireStatus::Ok) {
        return "";
    }
    if (value.tag == QUORVEL_WIRE_TAG_BOOL) {
        return value.value[0] != 0 ? "true" : "false";
    }
    if (value.tag == QUORVEL_WIRE_TAG_STRING) {
        return std::string(reinterpret_cast<const char*>(value.value), value.length);
    }
    return "";
}

Scrape ParseMetrics(const std::string& page) {
    Scrape series;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        // Splits at the last space because label values may hold spaces: a{b="x y"} 3 gives the
        // key a{b="x y"} and the value 3.
        const auto space = line.rfind(' ');
        if (line.empty() || line[0] == '#' || space == std::string::npos) {
            continue;
        }
        series[line.substr(0, space)] = std::stod(line.substr(space + 1));
    }
    return series;
}

std::string RefusalSeries(const char* reason) {
    return std::string("quorvel_host_refusals_total{reason=\"") + reason + "\"}";
}

// Zero can mean absent, since no listening port has that number.
int MetricsPort(const HostProcess& host) {
    static const std::regex serving("serving metrics on http://127\\.0\\.0\\.1:([0-9]+)/metrics");
    std::smatch match;
    const std::string log = host.Log();
    return std::regex_search(log, match, serving) ? std::stoi(match[1]) : 0;
}

}  // namespace QuorvelHostTest
