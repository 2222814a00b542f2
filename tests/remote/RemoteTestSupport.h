#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HostTestSupport.h"

namespace QuorvelRemoteTest {

using QuorvelHostTest::HostProcess;
using QuorvelHostTest::Message;
using QuorvelHostTest::TempDirectory;
using namespace std::chrono_literals;

constexpr const char* token = "remote-test-token-51c9";

// What the native core answered: the response (code > 0) or the code and the thread's error text.
struct CoreAnswer {
    int code = 0;
    Message response;
    std::string error;
    std::chrono::milliseconds took{0};
};

// The native core of this build, opened as the C++ bridge's transmitter opens it (the same handle).
class NativeCore {
public:
    static const NativeCore& Instance();
    CoreAnswer Send(Message message) const;

private:
    NativeCore();
    int (*sendCommand)(unsigned char*, int) = nullptr;
    int (*readResponse)(unsigned char*, int) = nullptr;
    const char* (*lastError)() = nullptr;
};

// Files every test of this process shares: the token file, the TLS material (made on first
// use with tests/host/make-test-tls.sh) and client configuration files for the native core.
class SharedFiles {
public:
    static const SharedFiles& Instance();
    std::filesystem::path TokenFile() const { return directory.Path() / "token"; }
    // Writes a client configuration with the token, the deadline and, when `tls`, the test CA.
    std::filesystem::path Config(const std::string& name, bool tls, int deadlineMs = 10000) const;
    std::filesystem::path TlsFile(const std::string& name) const;

private:
    SharedFiles();
    TempDirectory directory;
};

// A quorvel-host on a loopback address (a free port unless `port` is given) with the token, the
// fixture folder and the plug-in folder allowed, and the sample plug-in preloaded (then the
// extra preloads, the last of which becomes the Go bridge's current plug-in).
struct HostOptions {
    bool tls = false;
    std::string address = "127.0.0.1";
    uint16_t port = 0;
    std::vector<std::string> extraAllowed;
    std::vector<std::string> extraPreloaded;
    std::vector<std::string> extraArguments;
    // Without it, the host preloads nothing (not even the sample plug-in).
    bool preloadPlugins = true;
};
std::unique_ptr<HostProcess> StartHost(const std::filesystem::path& workDirectory, const HostOptions& options = {});
uint16_t PortOf(const HostProcess& host);

// Requests as the clients write them, in memory (byte 2 = 0, address 0.0.0.0:0).
Message CppLoadLibrary(const std::string& path, unsigned char writerMark = 8);
Message GoInvoke(const std::string& function, bool withArguments = false);
// The same request addressed to the host at 127.0.0.1:port over TCP.
Message OverTcp(Message message, uint16_t port);

// Whether `remote`, the answer to a request over TCP, is the in-memory route's answer
// `inMemory` to the same request: the same bytes apart from the echoed connection type and,
// for a Go reference key, the key, whose shape is checked instead. Empty when they agree.
std::string DifferenceFromInMemory(const Message& remote, const Message& inMemory);
bool EndsWithReferenceKey(const Message& response);

std::string Hex(const Message& bytes);
Message FromHex(const std::string& hex);

// Runs a client program that sends each request and prints one line per request: "ok <hex>"
// or "error <text>". Gives those lines; the whole output on failure in `output`.
struct ClientRun {
    int exitCode = -1;
    std::vector<std::string> lines;
    std::string output;
};
ClientRun RunClient(const std::vector<std::string>& command, const std::filesystem::path& config,
                    const std::vector<Message>& requests);

}  // namespace QuorvelRemoteTest
