// A client program as a user of the installed C++ bridge writes it: it asks the C++ bridge,
// through the native core, to load a library, and checks the answer.
#include <any>
#include <deque>
#include <iostream>
#include <memory>
#include <string>

#include "QuorvelCppException.h"
#include "common/Transmitter.h"
#include "core/command/Command.h"
#include "core/definitions/CommandType.h"
#include "core/definitions/ConnectionType.h"
#include "core/definitions/Runtime.h"
#include "core/interpreter/Interpreter.h"

using QuorvelNS::Cpp::Common::Transmitter;
using QuorvelNS::Cpp::Core::Command::Command;
using QuorvelNS::Cpp::Core::Definitions::CommandType;
using QuorvelNS::Cpp::Core::Definitions::ConnectionType;
using QuorvelNS::Cpp::Core::Definitions::Runtime;
using QuorvelNS::Cpp::Core::Interpreter::Interpreter;

// Exits 0 only when the answer is a C++ Value whose single payload item is the expected text. A
// different answer or a QuorvelCppException gives 1, with the reason on standard error.
int main() {
    const std::string expected = "Successfully loaded library";
    try {
        Transmitter::Initialize();
        Interpreter interpreter;
        // The path is wrapped in std::string because std::any keeps the exact type it is given: a
        // bare literal would be stored as a const char*.
        auto request = std::make_shared<Command>(Runtime::Cpp, CommandType::LoadLibrary,
                                                 std::deque<std::any>{std::string("libm.so.6")});
        auto answer = interpreter.Execute(request, ConnectionType::InMemory, {"0.0.0.0", 0}, 0);

        // The size is tested first, so an empty payload is not indexed. The pointer form of
        // any_cast gives null for another type instead of throwing, so both cases reach the report
        // below.
        const auto* text = answer->payload.size() == 1 ? std::any_cast<std::string>(&answer->payload[0]) : nullptr;
        if (answer->runtime != Runtime::Cpp || answer->commandType != CommandType::Value || text == nullptr ||
            *text != expected) {
            std::cerr << "unexpected answer: runtime " << int(answer->runtime) << ", command type "
                      << int(answer->commandType) << ", " << answer->payload.size() << " values"
                      << (text ? ", \"" + *text + "\"" : std::string()) << '\n';
            return 1;
        }
    } catch (const QuorvelCppException& error) {
        std::cerr << "QuorvelCppException: " << error.what() << '\n';
        return 1;
    }
    std::cout << expected << '\n';
    return 0;
}
