#include <iostream>
#include <sstream>

#include "Answers.h"
#include "ChildProcess.h"
#include "Steps.h"
#include "WireText.h"
#include "core/protocol/CommandSerializer.h"

using QuorvelNS::Cpp::Core::Command::Command;
using QuorvelNS::Cpp::Core::Definitions::CommandType;
using QuorvelNS::Cpp::Core::Definitions::ConnectionType;
using QuorvelNS::Cpp::Core::Definitions::Runtime;
using QuorvelNS::Cpp::Core::Protocol::CommandSerializer;

namespace {

// A library every Linux process can load.
constexpr const char* libraryToLoad = "libm.so.6";

// The client script lies beside the demo program; the package it requires is installed in
// the base directory above.
std::filesystem::path ClientScript() {
    // The /proc link names the running executable itself, so the script is found from any working
    // directory.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "quorvel-demo-nodejs.js";
}

// The script prints "<name> <value>" lines; the value of the line with this name.
std::string ReportedValue(const std::string& output, const std::string& name) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // The space is part of the match, so a longer name with the same start is not taken. For
        // "initializeTransmitter false" the name has 21 characters and substr(22) gives "false".
        if (line.starts_with(name + " ")) {
            return line.substr(name.size() + 1);
        }
    }
    // A missing line reads as empty text, which fails the check on initializeTransmitter.
    return {};
}

}  // namespace

void RunNodejsStep(const std::filesystem::path& base, Checklist& checklist) {
    PrintSection("Node.js package quorvel -> native core -> C++ bridge");
    auto request =
        CommandSerializer().Encode(std::make_shared<Command>(Runtime::Cpp, CommandType::LoadLibrary,
                                                             std::deque<std::any>{std::string(libraryToLoad)}),
                                   0, ConnectionType::InMemory, {"0.0.0.0", 0});
    std::cout << "node: require('quorvel') from " << (base / "node_modules" / "quorvel").string()
              << ", createClient({ runtime: 'cpp' }).loadLibrary(\"" << libraryToLoad << "\")\n";
    const auto node = RunProcess({QUORVEL_NODE_EXECUTABLE, ClientScript().string(), libraryToLoad});
    if (node.exitCode != 0) {
        checklist.Fail("node client exited with code " + std::to_string(node.exitCode) + ": " +
                       ReportedValue(node.output, "error"));
        return;
    }
    // The package's JavaScript encoder has to write what the C++ one writes.
    const auto sent = QuorvelWireText::ParseHex(ReportedValue(node.output, "request"));
    PrintMessage("request", sent);
    checklist.Expect(sent == request, "the package sent the bytes the C++ encoder makes for this request");

    const auto response = QuorvelWireText::ParseHex(ReportedValue(node.output, "response"));
    PrintMessage("response", response);
    const auto answer = DecodeResponse(response);
    checklist.Expect(answer != nullptr && IsTextValue(SingleValue(*answer), "Successfully loaded library") &&
                         ReportedValue(node.output, "answer") == "\"Successfully loaded library\"",
                     "the C++ bridge answered \"Successfully loaded library\"");
}
