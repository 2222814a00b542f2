#include <iostream>

#include "Answers.h"
#include "Exchange.h"
#include "Steps.h"

using QuorvelNS::Cpp::Core::Definitions::CommandType;
using QuorvelNS::Cpp::Core::Definitions::ConnectionType;
using QuorvelNS::Cpp::Core::Interpreter::Interpreter;

void RunGoClientStep(const std::filesystem::path& base, Checklist& checklist) {
    PrintSection("C++ client (Interpreter::Execute) -> native core -> Go bridge");
    if (!BindNativeCore(checklist)) {
        return;
    }
    std::cout << "Transmitter::Initialize bound "
              << (base / "Binaries/Native/Linux/X64/libQuorvelCppRuntimeNative.so").string() << "\n";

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
    const Addressing inMemory{ConnectionType::InMemory, {"0.0.0.0", 0}};
    Interpreter interpreter;
    for (const auto& exchange : exchanges) {
        RunExchange(interpreter, exchange, inMemory, base, checklist);
    }
}
