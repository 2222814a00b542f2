// quorvel-wire: reads, writes and sends wire messages. See the README section "Wire inspector".
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "BridgeLibrary.h"
#include "QuorvelErrorSink.h"
#include "WireText.h"

namespace {

using QuorvelWireText::ToHex;

// Where a message comes from: hex arguments, a binary file, or hex on standard input.
struct MessageSource {
    std::vector<std::string> hexWords;
    std::string file;

    void AddOptions(CLI::App& command) {
        command.add_option("hex", hexWords, "The message as hex (spaces allowed); read from standard input when absent");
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

// Returns the exit code: 0 when the bridge answered, 1 when it failed.
int Send(const std::string& library, const std::string& bridge, bool heartBeat, const MessageSource& source) {
    std::optional<BridgeLibrary::Kind> kind;
    if (bridge == "cpp") kind = BridgeLibrary::Kind::Cpp;
    if (bridge == "go") kind = BridgeLibrary::Kind::Go;
    const auto message = heartBeat ? std::vector<unsigned char>{} : source.Read();
    if (!heartBeat) {
        QuorvelWireText::DescribeMessage(message);  // refuse a malformed request before the bridge sees it
    }
    const BridgeLibrary loaded(library, kind);
    const char* name = loaded.GetKind() == BridgeLibrary::Kind::Cpp ? "C++" : "Go";
    const auto answer = heartBeat ? loaded.HeartBeat() : loaded.SendCommand(message);
    if (!answer.response) {
        std::cerr << "quorvel-wire: error: " << name << " bridge failed: " << answer.error << "\n";
        return 1;
    }
    const auto& response = *answer.response;
    if (heartBeat) {
        std::cout << "heartbeat answer from the " << name << " bridge: " << ToHex(response) << "\n";
        return 0;
    }
    std::cout << "response from the " << name << " bridge (hex): " << ToHex(response) << "\n"
              << QuorvelWireText::DescribeMessage(response);
    return 0;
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

    auto* send = app.add_subcommand("send", "Load a bridge library as the native core does, send a message, print the response");
    MessageSource sendSource;
    sendSource.AddOptions(*send);
    std::string library;
    std::string bridge = "auto";
    bool heartBeat = false;
    send->add_option("-l,--library", library, "The bridge library (libQuorvelCppRuntime.so or libQuorvelGoRuntime.so)")->required();
    send->add_option("-b,--bridge", bridge, "Which bridge the library is; auto tells by its entry points")
        ->check(CLI::IsMember({"auto", "cpp", "go"}));
    send->add_flag("--heartbeat", heartBeat, "Call HeartBeat instead of sending a message");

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
            return Send(library, bridge, heartBeat, sendSource);
        }
    } catch (const std::exception& e) {
        std::cerr << "quorvel-wire: error: " << OneLine(e.what()) << "\n";
        return 1;
    }
    return 0;
}
