/*
 * Drives the client side end to end: Transmitter::Initialize binds the native core, and an
 * Interpreter then sends Command objects through it to the C++ bridge. Execute either returns the
 * decoded response command or throws, and the helpers build one-value commands and turn a failure
 * into its text. The binding is process-wide, so each test calls Initialize first and goes on only
 * if it answered 0.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "QuorvelCppException.h"
#include "TestSupport.h"
#include "common/Transmitter.h"
#include "common/TransmitterWrapper.h"
#include "core/interpreter/Interpreter.h"

using QuorvelNS::Cpp::Common::Transmitter;
using QuorvelNS::Cpp::Core::Command::Command;
using QuorvelNS::Cpp::Core::Definitions::CommandType;
using QuorvelNS::Cpp::Core::Definitions::ConnectionType;
using QuorvelNS::Cpp::Core::Definitions::Runtime;
using QuorvelNS::Cpp::Core::Interpreter::Interpreter;
using QuorvelTest::ErrorOf;

namespace {

std::shared_ptr<Command> command(Runtime runtime, CommandType type, std::any argument) {
    return std::make_shared<Command>(runtime, type, std::deque<std::any>{std::move(argument)});
}

std::string executeFailure(Interpreter& interpreter, std::shared_ptr<Command> request) {
    return ErrorOf([&] {
        interpreter.Execute(std::move(request), ConnectionType::InMemory, ConnectionData{"0.0.0.0", 0}, 0);
    });
}

}  // namespace

TEST(ClientPath, InitializeFindsTheNativeCoreBelowTheBridge) {
    ASSERT_EQ(Transmitter::Initialize(), 0);
    // RTLD_NOLOAD hands out a handle only for a library that is already resident, and the loader
    // gives the same handle for the same file. Equality therefore proves that Initialize opened
    // this very core and not another copy.
    EXPECT_EQ(cppLibInstance, dlopen(QUORVEL_NATIVE_CORE_PATH, RTLD_LAZY | RTLD_NOLOAD));
    EXPECT_EQ(Transmitter::Initialize(), 0);
}

TEST(ClientPath, ExecuteLoadsALibraryThroughTheNativeCoreAndTheCppBridge) {
    ASSERT_EQ(Transmitter::Initialize(), 0);
    Interpreter interpreter;
    auto response =
        interpreter.Execute(command(Runtime::Cpp, CommandType::LoadLibrary, std::string(QUORVEL_FIXTURE_LOADABLE)),
                            ConnectionType::InMemory, ConnectionData{"0.0.0.0", 0}, 0);

    EXPECT_EQ(response->runtime, Runtime::Cpp);
    EXPECT_EQ(response->commandType, CommandType::Value);
    ASSERT_EQ(response->payload.size(), 1u);
    // The text arrives as a std::string here, while the handler itself answers a const char*;
    // std::any_cast needs the exact type.
    EXPECT_EQ(std::any_cast<std::string>(response->payload.front()), "Successfully loaded library");
}

TEST(ClientPath, NativeErrorsReachTheClient) {
    ASSERT_EQ(Transmitter::Initialize(), 0);
    Interpreter interpreter;
    // The native core knows no bridge for runtime 42, and the C++ bridge fails the command
    // type it has no handler for.
    EXPECT_EQ(
        executeFailure(interpreter, command(static_cast<Runtime>(42), CommandType::LoadLibrary, std::string("x"))),
        "Quorvel native error code: -2");
    // The bridge's own error text does not cross the native boundary; the client sees just the
    // number.
    EXPECT_EQ(executeFailure(interpreter, command(Runtime::Cpp, CommandType::InvokeStaticMethod, std::string("x"))),
              "Quorvel native error code: -4");
    EXPECT_EQ(executeFailure(interpreter, nullptr), "command is empty");
}
