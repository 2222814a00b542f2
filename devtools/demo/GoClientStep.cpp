#include <exception>
#include <functional>
#include <iostream>

#include "Answers.h"
#include "Steps.h"
#include "WireTap.h"
#include "common/Transmitter.h"
#include "core/interpreter/Interpreter.h"

using QuorvelNS::Cpp::Common::Transmitter;
using QuorvelNS::Cpp::Core::Command::Command;
using QuorvelNS::Cpp::Core::Definitions::CommandType;
using QuorvelNS::Cpp::Core::Definitions::ConnectionType;
using QuorvelNS::Cpp::Core::Definitions::Runtime;
using QuorvelNS::Cpp::Core::Interpreter::Interpreter;

namespace {

// Header byte 0 of a request the native core hands to the Go bridge.
constexpr auto goRuntime = static_cast<Runtime>(1);

struct Exchange {
    std::string title;
    std::deque<std::any> payload;
    CommandType commandType;
    std::string expectation;
    std::function<bool(const std::any*)> answerIsExpected;
};

void RunExchange(Interpreter& interpreter, const Exchange& exchange, Checklist& checklist) {
    std::cout << "\n--- " << exchange.title << "\n";
    try {
        auto answer = interpreter.Execute(std::make_shared<Command>(goRuntime, exchange.commandType, exchange.payload),
                                          ConnectionType::InMemory, {"0.0.0.0", 0}, 0);
        PrintMessage("request", WireTap::LastRequest());
        PrintMessage("response", WireTap::LastResponse());
        checklist.Expect(exchange.answerIsExpected(SingleValue(*answer)), exchange.expectation);
    } catch (const std::exception& error) {
        PrintMessage("request", WireTap::LastRequest());
        checklist.Fail(exchange.title + ": " + error.what());
    }
}

}  // namespace

void RunGoClientStep(const std::filesystem::path& base, Checklist& checklist) {
    PrintSection("C++ client (Interpreter::Execute) -> native core -> Go bridge");
    try {
        Transmitter::Initialize();
    } catch (const std::exception& error) {
        checklist.Fail(std::string("Transmitter::Initialize: ") + error.what());
        return;
    }
    std::cout << "Transmitter::Initialize bound "
              << (base / "Binaries/Native/Linux/X64/libQuorvelCppRuntimeNative.so").string() << "\n";
    WireTap::Install();

    const auto plugin = (base / "plugins" / "sampleplugin.so").string();
    const Exchange exchanges[] = {
        {"LoadLibrary of the sample plug-in",
         {plugin},
         CommandType::LoadLibrary,
         "the Go bridge opened the plug-in (answer: true)",
         IsTrueValue},
        {"InvokeStaticMethod Ping()",
         {std::string("Ping")},
         CommandType::InvokeStaticMethod,
         "Ping answered a fresh UUID reference key (no result is kept under it)",
         IsUuidTextValue},
        {"InvokeStaticMethod Echo(\"hello\", 42, true)",
         {std::string("Echo"), std::string("hello"), 42, true},
         CommandType::InvokeStaticMethod,
         "Echo answered a fresh UUID reference key (no result is kept under it)",
         IsUuidTextValue},
    };
    Interpreter interpreter;
    for (const auto& exchange : exchanges) {
        RunExchange(interpreter, exchange, checklist);
    }
}
