#include "Exchange.h"

#include <dlfcn.h>

#include <exception>
#include <iostream>
#include <memory>

#include "Answers.h"
#include "WireTap.h"
#include "common/Transmitter.h"

using QuorvelNS::Cpp::Common::Transmitter;
using QuorvelNS::Cpp::Core::Command::Command;
using QuorvelNS::Cpp::Core::Definitions::Runtime;
using QuorvelNS::Cpp::Core::Interpreter::Interpreter;

namespace {

// Header byte 0 of a request the native core hands to the Go bridge.
constexpr auto goRuntime = static_cast<Runtime>(1);

// The transmitter's error only carries the code; the core keeps a text for it.
std::string NativeLastError(const std::filesystem::path& base) {
    const auto core = base / "Binaries/Native/Linux/X64/libQuorvelCppRuntimeNative.so";
    // RTLD_NOLOAD yields a handle only if the core is already in the process, so asking for the
    // text never loads the library; otherwise the result is empty.
    void* library = dlopen(core.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) {
        return {};
    }
    using LastErrorFunction = const char* (*)();
    const auto lastError = reinterpret_cast<LastErrorFunction>(dlsym(library, "QuorvelNativeLastError"));
    const char* text = lastError == nullptr ? nullptr : lastError();
    // Gives back only the reference taken by the dlopen above.
    dlclose(library);
    return text == nullptr ? std::string() : std::string(text);
}

}  // namespace

void RunExchange(Interpreter& interpreter, const Exchange& exchange, const Addressing& route,
                 const std::filesystem::path& base, Checklist& checklist) {
    std::cout << "\n--- " << exchange.title << "\n";
    try {
        auto answer = interpreter.Execute(std::make_shared<Command>(goRuntime, exchange.commandType, exchange.payload),
                                          route.connectionType, route.address, 0);
        PrintMessage("request", WireTap::LastRequest());
        PrintMessage("response", WireTap::LastResponse());
        checklist.Expect(exchange.answerIsExpected(SingleValue(*answer)), exchange.expectation);
    } catch (const std::exception& error) {
        PrintMessage("request", WireTap::LastRequest());
        const auto reason = NativeLastError(base);
        checklist.Fail(exchange.title + ": " + error.what() + (reason.empty() ? "" : " (" + reason + ")"));
    }
}

bool BindNativeCore(Checklist& checklist) {
    try {
        Transmitter::Initialize();
    } catch (const std::exception& error) {
        checklist.Fail(std::string("Transmitter::Initialize: ") + error.what());
        return false;
    }
    // Must follow Initialize: the tap saves the function pointers present now and forwards to
    // them.
    WireTap::Install();
    return true;
}
