/*
 * Supports the remote tests by building wire messages, starting hosts, sending through the native
 * core and comparing or parsing the answers. A message starts in a builder as an in-memory
 * request, and OverTcp rewrites its header before NativeCore::Send passes it to the loaded
 * library. StartHost and the client configurations take the same token file from SharedFiles,
 * which is what lets the two sides agree. NativeCore and SharedFiles are created on first use,
 * once per process. RunClient goes another way: it hands the messages as hex text to a separate
 * client process and collects its result lines.
 */
#include "RemoteTestSupport.h"

#include <dlfcn.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "QuorvelWireBuilder.h"

namespace QuorvelRemoteTest {

namespace fs = std::filesystem;

namespace {

// A UUID in text form: 32 hex digits and 4 hyphens.
constexpr size_t referenceKeyLength = 36;

// Copies the bytes out before freeing the builder's buffer, so the caller's message must not be
// used afterwards.
Message finish(QuorvelWireMessage& message) {
    Message bytes(message.bytes, message.bytes + message.length);
    QuorvelWireFree(&message);
    return bytes;
}

// Makes one shell word of any text. A single quote cannot stand inside single quotes, so each one
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) {
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return result + "'";
}

}  // namespace

// The library is not closed after a successful load, because the three function pointers point
// into it for the rest of the process.
NativeCore::NativeCore() {
    void* handle = dlopen(QUORVEL_NATIVE_CORE_PATH, RTLD_LAZY);
    if (handle == nullptr) {
        throw std::runtime_error(std::string("cannot open the native core: ") + dlerror());
    }
    sendCommand = reinterpret_cast<int (*)(unsigned char*, int)>(dlsym(handle, "SendCommand"));
    readResponse = reinterpret_cast<int (*)(unsigned char*, int)>(dlsym(handle, "ReadResponse"));
    lastError = reinterpret_cast<const char* (*)()>(dlsym(handle, "QuorvelNativeLastError"));
    if (sendCommand == nullptr || readResponse == nullptr || lastError == nullptr) {
        throw std::runtime_error("the native core lacks its exported functions");
    }
}

const NativeCore& NativeCore::Instance() {
    static const NativeCore core;
    return core;
}

// Takes the message by value because the core receives a mutable pointer to its bytes. A positive
// code is the response length to fetch with a second call; zero or less means failure, and the
// error text is read instead.
CoreAnswer NativeCore::Send(Message message) const {
    const auto start = std::chrono::steady_clock::now();
    CoreAnswer answer;
    answer.code = sendCommand(message.data(), static_cast<int>(message.size()));
    if (answer.code > 0) {
        answer.response.resize(static_cast<size_t>(answer.code));
        const int read = readResponse(answer.response.data(), answer.code);
        // Keeps only what was really read: with code 120 and 100 bytes read, the response shrinks
        // to 100. A failed read leaves it empty although the code stays positive.
        answer.response.resize(read > 0 ? static_cast<size_t>(read) : 0);
    } else {
        answer.error = lastError();
    }
    answer.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return answer;
}

SharedFiles::SharedFiles() {
    // The temporary stream closes at the end of this statement, so the token is on disk before
    // anyone is given the path.
    std::ofstream(TokenFile()) << token << "\n";
}

const SharedFiles& SharedFiles::Instance() {
    static const SharedFiles files;
    return files;
}

// Writing the same name again replaces the earlier file. The stream closes on return, so the
// caller gets a complete file. With tls set, the certificates are made first if they do not exist
// yet.
fs::path SharedFiles::Config(const std::string& name, bool tls, int deadlineMs) const {
    const fs::path file = directory.Path() / (name + ".json");
    std::ofstream out(file);
    out << "{\"token_file\": \"" << TokenFile().string() << "\", \"deadline_ms\": " << deadlineMs;
    if (tls) {
        out << ", \"tls_ca\": \"" << TlsFile("ca.pem").string() << "\"";
    }
    out << "}\n";
    return file;
}

fs::path SharedFiles::TlsFile(const std::string& name) const {
    const fs::path tls = directory.Path() / "tls";
    // The presence of server.pem marks the whole set as made, so the script runs for the first
    // request and later ones reuse its output.
    if (!fs::exists(tls / "server.pem")) {
        const auto made = QuorvelHostTest::RunCommand(std::string(QUORVEL_HOST_TLS_SCRIPT) + " " + tls.string(), 60);
        if (made.exitCode != 0) {
            throw std::runtime_error("cannot make the TLS material: " + made.output);
        }
    }
    return tls / name;
}

std::unique_ptr<HostProcess> StartHost(const fs::path& workDirectory, const HostOptions& options) {
    std::vector<std::string> arguments{"--listen", options.address + ":" + std::to_string(options.port), "--token-file",
                                       SharedFiles::Instance().TokenFile().string(), "--allow-load",
                                       fs::path(QUORVEL_FIXTURE_LOADABLE).parent_path().string(), "--allow-load",
                                       fs::path(QUORVEL_SAMPLE_PLUGIN).parent_path().string(),
                                       // The clients' channels stay connected for the life of their
                                       // process, and a stopping host waits for them up to its grace
                                       // period.
                                       "--grace-seconds", "1"};
    for (const auto& allowed : options.extraAllowed) {
        arguments.insert(arguments.end(), {"--allow-load", allowed});
    }
    if (options.preloadPlugins) {
        arguments.insert(arguments.end(), {"--preload", QUORVEL_SAMPLE_PLUGIN});
    }
    // Applies even when preloadPlugins is false, which lets a test choose exactly what the host
    // preloads.
    for (const auto& preloaded : options.extraPreloaded) {
        arguments.insert(arguments.end(), {"--preload", preloaded});
    }
    arguments.insert(arguments.end(), options.extraArguments.begin(), options.extraArguments.end());
    if (options.tls) {
        const auto& files = SharedFiles::Instance();
        arguments.insert(arguments.end(), {"--tls-cert", files.TlsFile("server.pem").string(), "--tls-key",
                                           files.TlsFile("server.key").string()});
    }
    auto host = std::make_unique<HostProcess>(arguments, workDirectory);
    // Returns only a host that is listening, so callers can ask for its port at once. Otherwise
    // the exception carries the host's log.
    if (!host->WaitUntilListening()) {
        throw std::runtime_error("the host did not start:\n" + host->Log());
    }
    return host;
}

uint16_t PortOf(const HostProcess& host) {
    const std::string address = host.Address();
    // Searches for the last colon, since an IPv6 address has colons of its own: [::1]:5001 gives
    // 5001.
    return static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

Message CppLoadLibrary(const std::string& path, unsigned char writerMark) {
    QuorvelWireMessage message = QuorvelWireHeader(QUORVEL_WIRE_RUNTIME_CPP, 0, QUORVEL_WIRE_CONNECTION_IN_MEMORY,
                                                   writerMark, QUORVEL_WIRE_COMMAND_LOAD_LIBRARY);
    QuorvelWireAddString(&message, path.c_str());
    return finish(message);
}

Message GoInvoke(const std::string& function, bool withArguments) {
    QuorvelWireMessage message = QuorvelWireRequest(QUORVEL_WIRE_RUNTIME_GO, QUORVEL_WIRE_COMMAND_INVOKE_STATIC_METHOD);
    QuorvelWireAddString(&message, function.c_str());
    if (withArguments) {
        QuorvelWireAddInt32(&message, 7);
        QuorvelWireAddString(&message, "seven");
    }
    return finish(message);
}

// Overwrites header fields in place, so the length stays the same and the message must already
// hold a full header. The port goes low byte first: 5001 is 0x1389 and is stored as 89 13.
Message OverTcp(Message message, uint16_t port) {
    const unsigned char address[] = {127, 0, 0, 1};
    message[QUORVEL_WIRE_OFFSET_CONNECTION_TYPE] = QUORVEL_WIRE_CONNECTION_TCP;
    std::memcpy(&message[QUORVEL_WIRE_OFFSET_ADDRESS], address, sizeof address);
    message[QUORVEL_WIRE_OFFSET_PORT] = static_cast<unsigned char>(port & 0xff);
    message[QUORVEL_WIRE_OFFSET_PORT + 1] = static_cast<unsigned char>(port >> 8);
    return message;
}

bool EndsWithReferenceKey(const Message& response) {
    static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    // Must come before the tail is taken, as a shorter response would put the start iterator
    // before its beginning.
    if (response.size() < QUORVEL_WIRE_HEADER_LENGTH + referenceKeyLength) {
        return false;
    }
    const std::string tail(response.end() - referenceKeyLength, response.end());
    return std::regex_match(tail, uuid);
}

// An empty result means the answers match; otherwise it names the first difference found and shows
// both in hex.
std::string DifferenceFromInMemory(const Message& remote, const Message& inMemory) {
    const std::string both = "\n  remote:    " + Hex(remote) + "\n  in memory: " + Hex(inMemory);
    if (remote.size() != inMemory.size() || remote.size() < QUORVEL_WIRE_HEADER_LENGTH) {
        return "the lengths differ" + both;
    }
    if (remote[QUORVEL_WIRE_OFFSET_CONNECTION_TYPE] != QUORVEL_WIRE_CONNECTION_TCP ||
        inMemory[QUORVEL_WIRE_OFFSET_CONNECTION_TYPE] != QUORVEL_WIRE_CONNECTION_IN_MEMORY) {
        return "the request's connection type is not echoed" + both;
    }
    size_t compared = remote.size();
    // Reference keys are generated per answer, so their values cannot be compared, only their
    // presence. A 100-byte answer ending in a key is compared over its first 64 bytes. A key in
    // the remote answer alone shows up as a differing byte below.
    if (EndsWithReferenceKey(inMemory)) {
        if (!EndsWithReferenceKey(remote)) {
            return "the remote answer holds no reference key" + both;
        }
        compared -= referenceKeyLength;
    }
    for (size_t i = 0; i < compared; ++i) {
        // The connection type differs by design and was checked above.
        if (i != QUORVEL_WIRE_OFFSET_CONNECTION_TYPE && remote[i] != inMemory[i]) {
            return "byte " + std::to_string(i) + " differs" + both;
        }
    }
    return "";
}

std::string Hex(const Message& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xf];
    }
    return text;
}

Message FromHex(const std::string& hex) {
    Message bytes;
    // Writing i + 1 keeps the bound from wrapping on empty text and drops an odd last digit: 0a1
    // gives the single byte 0a. A pair such as zz makes std::stoi throw.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

ClientRun RunClient(const std::vector<std::string>& command, const fs::path& config,
                    const std::vector<Message>& requests) {
    // Setting the variable through env limits it to the client process, leaving this process's own
    // configuration alone.
    std::string line = "env QUORVEL_CORE_CONFIG=" + quoted(config.string());
    for (const auto& part : command) {
        line += " " + quoted(part);
    }
    for (const auto& request : requests) {
        // Hex digits need no shell quoting.
        line += " " + Hex(request);
    }
    const auto result = QuorvelHostTest::RunCommand(line, 30);
    ClientRun run{result.exitCode, {}, result.output};
    std::istringstream output(result.output);
    for (std::string text; std::getline(output, text);) {
        // Only lines starting with one of these words and a space count as results; everything
        // else the client printed remains in the full output for failure messages.
        if (text.rfind("ok ", 0) == 0 || text.rfind("error ", 0) == 0) {
            run.lines.push_back(text);
        }
    }
    return run;
}

}  // namespace QuorvelRemoteTest
