#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <system_error>

#include "Answers.h"
#include "ChildProcess.h"
#include "Exchange.h"
#include "Steps.h"

using QuorvelNS::Cpp::Core::Definitions::CommandType;
using QuorvelNS::Cpp::Core::Definitions::ConnectionType;
using QuorvelNS::Cpp::Core::Interpreter::Interpreter;

namespace {

// Passed to each NextLine call anew, so it is not a limit for the whole start.
constexpr auto hostStartTimeout = std::chrono::seconds(20);
constexpr auto hostStopTimeout = std::chrono::seconds(20);
// The host's start line names the address it listens on, with the port it was given.
const std::string listeningPrefix = "quorvel-host: listening on 127.0.0.1:";

// A folder of our own for the token and the client configuration, removed afterwards.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-demo-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, hence the writable buffer, and creates
        // the folder for its owner only.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        }
        path = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing a filesystem error, as
        // a destructor must not let exceptions out.
        std::filesystem::remove_all(path, ignored);
    }
    // With a copy, the first of the two objects to be destroyed would remove the folder while the
    // other still uses it.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::filesystem::path path;
};

std::string RandomToken() {
    std::random_device random;
    std::string token;
    // 32 digits of 4 bits each make 128 random bits.
    for (int i = 0; i < 32; ++i) {
        token.push_back("0123456789abcdef"[random() % 16]);
    }
    return token;
}

// Readable by its owner only: the token opens the host.
void WritePrivateFile(const std::filesystem::path& path, const std::string& content) {
    // O_EXCL refuses a path that already exists, and mode 0600 applies from creation, so there is
    // no moment when other users could open the file.
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0 || write(file, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        throw std::system_error(errno, std::generic_category(), "cannot write " + path.string());
    }
    close(file);
}

// Prints the host's log lines until its start line, and returns the port from it.
std::optional<uint16_t> WaitForHostPort(BackgroundProcess& host) {
    while (const auto line = host.NextLine(hostStartTimeout)) {
        std::cout << "  " << *line << "\n";
        if (line->starts_with(listeningPrefix)) {
            return static_cast<uint16_t>(std::stoi(line->substr(listeningPrefix.size())));
        }
    }
    return std::nullopt;
}

void CallThroughHost(const std::filesystem::path& base, uint16_t port, Checklist& checklist) {
    const auto plugin = (base / "plugins" / "sampleplugin.so").string();
    const Exchange exchanges[] = {
        {"LoadLibrary of the sample plug-in, through quorvel-host",
         {plugin},
         CommandType::LoadLibrary,
         "the host's Go bridge opened the plug-in (answer: true)",
         IsTrueValue},
        {"InvokeStaticMethod Echo(\"remote\", 7, false), through quorvel-host",
         {std::string("Echo"), std::string("remote"), 7, false},
         CommandType::InvokeStaticMethod,
         "Echo answered from the host with a fresh UUID reference key",
         IsUuidTextValue},
    };
    const Addressing toHost{ConnectionType::Tcp, {"127.0.0.1", port}};
    Interpreter interpreter;
    for (const auto& exchange : exchanges) {
        RunExchange(interpreter, exchange, toHost, base, checklist);
    }
}

}  // namespace

void RunRemoteStep(const std::filesystem::path& base, Checklist& checklist) {
    PrintSection("C++ client -> native core -> gRPC -> quorvel-host (another process) -> Go bridge");
    if (!BindNativeCore(checklist)) {
        return;
    }
    // Declared before the host, so on every return the host object is destroyed first and the
    // files it was given go last.
    const TemporaryFolder folder;
    const auto tokenFile = folder.path / "token";
    const auto configFile = folder.path / "core-config.json";
    WritePrivateFile(tokenFile, RandomToken() + "\n");
    const std::string config = "{\"token_file\": \"" + tokenFile.string() + "\"}";
    WritePrivateFile(configFile, config + "\n");
    // Read by the core on its first remote request, which is the one below.
    setenv("QUORVEL_CORE_CONFIG", configFile.c_str(), 1);
    std::cout << "client configuration (QUORVEL_CORE_CONFIG=" << configFile.string() << "): " << config << "\n";

    // Port 0 lets the system choose a free port.
    const std::vector<std::string> command = {(base / "bin" / "quorvel-host").string(),
                                              "--listen",
                                              "127.0.0.1:0",
                                              "--token-file",
                                              tokenFile.string(),
                                              "--allow-load",
                                              (base / "plugins").string()};
    std::cout << "starting:";
    for (const auto& argument : command) {
        std::cout << " " << argument;
    }
    std::cout << "\n";
    BackgroundProcess host(command);
    const auto port = WaitForHostPort(host);
    if (!port) {
        checklist.Fail("quorvel-host did not report the port it listens on");
        return;
    }
    CallThroughHost(base, *port, checklist);

    std::cout << "\n--- SIGTERM to quorvel-host\n";
    const auto exitCode =
        host.Terminate(hostStopTimeout, [](const std::string& line) { std::cout << "  " << line << "\n"; });
    checklist.Expect(exitCode == 0, "quorvel-host stopped on SIGTERM with exit code 0");
}
