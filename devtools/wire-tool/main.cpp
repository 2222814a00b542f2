// quorvel-wire: reads, writes and sends wire messages. See the README section "Wire inspector".
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>

#include "BridgeLibrary.h"
#include "InstalledNativeCore.h"
#include "QuorvelErrorSink.h"
#include "WireText.h"

namespace {

using QuorvelWireText::ToHex;

// Where a message comes from: hex arguments, a binary file, or hex on standard input.
struct MessageSource {
    std::vector<std::string> hexWords;
    std::string file;

    void AddOptions(CLI::App& command) {
        command.add_option("hex", hexWords,
                           "The message as hex (spaces allowed); read from standard input when absent");
        command.add_option("-f,--file", file, "Read the message as raw bytes from this file")->excludes("hex");
    }

    std::vector<unsigned char> Read() const {
        if (!file.empty()) {
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                throw std::runtime_error("cannot read " + file + ": " + std::strerror(errno));
            }
            return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        }
        if (!hexWords.empty()) {
            std::string text;
            for (const auto& word : hexWords) {
                text += word + " ";
            }
            return QuorvelWireText::ParseHex(text);
        }
        return QuorvelWireText::ParseHex(ReadAll(std::cin));
    }

    static std::string ReadAll(std::istream& in) {
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

void Decode(const MessageSource& source, bool asJson) {
    const auto message = source.Read();
    if (asJson) {
        std::cout << QuorvelWireText::MessageToJson(message).dump(2) << "\n";
    } else {
        std::cout << QuorvelWireText::DescribeMessage(message);
    }
}

void Encode(const std::string& file) {
    nlohmann::ordered_json form;
    if (file.empty() || file == "-") {
        form = QuorvelWireText::ParseJsonForm(std::cin);
    } else {
        std::ifstream in(file);
        if (!in) {
            throw std::runtime_error("cannot read " + file + ": " + std::strerror(errno));
        }
        form = QuorvelWireText::ParseJsonForm(in);
    }
    std::cout << ToHex(QuorvelWireText::MessageFromJson(form)) << "\n";
}

// One message of a send session and where it came from ("standard input line 3"); the
// origin is empty when the message came alone (hex arguments or a binary file).
struct Request {
    std::vector<unsigned char> message;
    std::string origin;
};

// Hex messages, one per line; blank lines and lines starting with '#' are skipped.
std::vector<Request> ReadHexLines(std::istream& in, const std::string& name) {
    std::vector<Request> requests;
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        const std::string origin = name + " line " + std::to_string(number);
        try {
            requests.push_back({QuorvelWireText::ParseHex(line), origin});
        } catch (const QuorvelWireText::BadInput& e) {
            throw QuorvelWireText::BadInput(origin + ": " + e.what());
        }
    }
    if (requests.empty()) {
        throw QuorvelWireText::BadInput("no message in " + name);
    }
    return requests;
}

// The messages of one send: the single message of the arguments or of a binary file, or
// every hex line of a session file or of standard input.
std::vector<Request> ReadRequests(const MessageSource& source, const std::string& sessionFile) {
    if (!sessionFile.empty()) {
        std::ifstream in(sessionFile);
        if (!in) {
            throw std::runtime_error("cannot read " + sessionFile + ": " + std::strerror(errno));
        }
        return ReadHexLines(in, sessionFile);
    }
    if (!source.file.empty() || !source.hexWords.empty()) {
        return {{source.Read(), ""}};
    }
    return ReadHexLines(std::cin, "standard input");
}

std::string Prefixed(const std::string& origin, const std::string& text) {
    return origin.empty() ? text : origin + ": " + text;
}

struct SendOptions {
    std::string library;
    bool throughCore = false;
    std::string base;
    std::string bridge = "auto";
    bool heartBeat = false;
    bool keepGoing = false;
    std::string sessionFile;
};

const char* BridgeName(const BridgeLibrary& bridge) {
    return bridge.GetKind() == BridgeLibrary::Kind::Cpp ? "C++" : "Go";
}

// Where messages go: a bridge loaded directly, or the native core of an installation.
struct Destination {
    std::string name;  // "C++ bridge", "Go bridge", "native core"
    std::function<BridgeLibrary::Answer(std::vector<unsigned char>)> send;
};

// Without --base: the installation of the build this tool belongs to (<build>/bin/.. /lib).
std::filesystem::path DefaultBase() {
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "lib";
}

// Returns the exit code: 0 when the bridge answered, 1 when it failed.
int SendHeartBeat(const BridgeLibrary& bridge) {
    const auto answer = bridge.HeartBeat();
    if (!answer.response) {
        std::cerr << "quorvel-wire: error: " << BridgeName(bridge) << " bridge failed: " << answer.error << "\n";
        return 1;
    }
    std::cout << "heartbeat answer from the " << BridgeName(bridge) << " bridge: " << ToHex(*answer.response) << "\n";
    return 0;
}

// Sends the messages in order and prints each response; stops at the first failure unless
// keepGoing. Returns the exit code: 0 when every message was answered, 1 otherwise.
int SendMessages(const Destination& destination, const std::vector<Request>& requests, bool keepGoing) {
    const std::string& name = destination.name;
    size_t answered = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
        const auto& request = requests[i];
        if (requests.size() > 1) {
            std::cout << "--- message " << i + 1 << " of " << requests.size() << " (" << request.origin << ")\n";
        }
        const auto answer = destination.send(request.message);
        if (!answer.response) {
            std::cout.flush();
            std::cerr << "quorvel-wire: error: " << Prefixed(request.origin, name + " failed: " + answer.error) << "\n";
            if (!keepGoing) {
                if (i + 1 < requests.size()) {
                    std::cout << "stopped: " << requests.size() - i - 1
                              << " message(s) not sent (--keep-going sends them)\n";
                }
                return 1;
            }
            continue;
        }
        ++answered;
        std::cout << "response from the " << name << " (hex): " << ToHex(*answer.response) << "\n"
                  << QuorvelWireText::DescribeMessage(*answer.response);
    }
    if (requests.size() > 1) {
        std::cout << answered << " of " << requests.size() << " messages answered\n";
    }
    return answered == requests.size() ? 0 : 1;
}

// Loads the bridge once and sends it the heartbeat or every message. Returns the exit code.
int Send(const SendOptions& options, const MessageSource& source) {
    std::optional<BridgeLibrary::Kind> kind;
    if (options.bridge == "cpp") kind = BridgeLibrary::Kind::Cpp;
    if (options.bridge == "go") kind = BridgeLibrary::Kind::Go;
    const auto requests = options.heartBeat ? std::vector<Request>{} : ReadRequests(source, options.sessionFile);
    for (const auto& request : requests) {
        try {  // refuse a malformed request before the bridge sees any message
            QuorvelWireText::DescribeMessage(request.message);
        } catch (const QuorvelWireText::MalformedMessage& e) {
            throw std::runtime_error(Prefixed(request.origin, e.what()));
        }
    }
    if (options.throughCore) {
        const InstalledNativeCore core(options.base.empty() ? DefaultBase() : std::filesystem::path(options.base));
        return SendMessages({"native core", [&](auto message) { return core.SendCommand(std::move(message)); }},
                            requests, options.keepGoing);
    }
    const BridgeLibrary bridge(options.library, kind);
    if (options.heartBeat) {
        return SendHeartBeat(bridge);
    }
    return SendMessages({std::string(BridgeName(bridge)) + " bridge",
                         [&](auto message) { return bridge.SendCommand(std::move(message)); }},
                        requests, options.keepGoing);
}

// Error texts of bridges may span lines; the inspector reports one line.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // The tool reports a failure itself, in one line: no log file, no echo, no pause.
    SetQuorvelErrorSink([](const std::string&) {});

    CLI::App app{"quorvel-wire: decode, encode and send Quorvel wire messages"};
    app.require_subcommand(1);

    auto* decode = app.add_subcommand("decode", "Print a message as an indented tree");
    MessageSource decodeSource;
    decodeSource.AddOptions(*decode);
    bool asJson = false;
    decode->add_flag("--json", asJson, "Print the JSON form that 'encode' reads instead of the tree");

    auto* encode = app.add_subcommand("encode", "Turn a JSON form of a command tree into the message as hex");
    std::string jsonFile;
    encode->add_option("json-file", jsonFile, "The JSON form; standard input when absent or '-'");

    auto* send = app.add_subcommand("send",
                                    "Send messages in order, to a bridge library loaded as the native core loads it "
                                    "or through the native core, and print each response");
    MessageSource sendSource;
    send->add_option(
        "hex", sendSource.hexWords,
        "One message as hex (spaces allowed); when absent, hex messages are read from standard input, one per line");
    auto* rawFile =
        send->add_option("-f,--file", sendSource.file, "Send one message: the raw bytes of this file")->excludes("hex");
    SendOptions sendOptions;
    send->add_option("-s,--session", sendOptions.sessionFile,
                     "Send the hex messages of this file, one per line ('#' starts a comment line)")
        ->excludes("hex")
        ->excludes(rawFile);
    auto* library = send->add_option("-l,--library", sendOptions.library,
                                     "The bridge library (libQuorvelCppRuntime.so or libQuorvelGoRuntime.so)");
    auto* core = send->add_flag("--core", sendOptions.throughCore,
                                "Send through the native core, which routes by the header (in memory or to a "
                                "quorvel-host); the build's own unless --base names an installation");
    send->add_option("--base", sendOptions.base, "The installation whose native core --core uses")->needs(core);
    library->excludes(core);
    send->add_option("-b,--bridge", sendOptions.bridge, "Which bridge the library is; auto tells by its entry points")
        ->check(CLI::IsMember({"auto", "cpp", "go"}))
        ->needs(library);
    send->add_flag("--heartbeat", sendOptions.heartBeat, "Call HeartBeat instead of sending a message")->needs(library);
    send->add_flag("-k,--keep-going", sendOptions.keepGoing, "Send every message even after one has failed");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }

    try {
        if (decode->parsed()) {
            Decode(decodeSource, asJson);
        } else if (encode->parsed()) {
            Encode(jsonFile);
        } else {
            if (sendOptions.library.empty() && !sendOptions.throughCore) {
                throw std::runtime_error("send needs --library or --core");
            }
            return Send(sendOptions, sendSource);
        }
    } catch (const std::exception& e) {
        std::cerr << "quorvel-wire: error: " << OneLine(e.what()) << "\n";
        return 1;
    }
    return 0;
}
