/*
 * Finds the handler for a command's type in a table filled at construction, runs it and reduces
 * its result to a value fit for a response. HandleCommand wraps what ResponseValue returns, and
 * ResponseValue goes through FindHandler. AbstractHandler::iterate calls FindHandler too, for
 * commands that hold nested ones.
 */
#include "core/handler/CppHandler.h"

#include <string>

#include "QuorvelCppException.h"
#include "core/command/HeldType.h"
#include "core/handler/LoadLibraryHandler.h"

namespace QuorvelNS::Cpp::Core::Handler {

using Definitions::CommandType;
using Definitions::Runtime;

CppHandler::CppHandler() {
    handlers[CommandType::LoadLibrary] = new LoadLibraryHandler(this);
}

CppHandler::~CppHandler() {
    delete handlers[CommandType::LoadLibrary];
    handlers[CommandType::LoadLibrary] = nullptr;
}

std::shared_ptr<Command::Command> CppHandler::HandleCommand(std::shared_ptr<Command::Command> command) {
    auto response = std::make_shared<Command::Command>(Runtime::Cpp, CommandType::Value);
    response->payload.push_back(ResponseValue(std::move(command)));
    return response;
}

std::any CppHandler::ResponseValue(std::shared_ptr<Command::Command> command) {
    // The lookup comes first because the call below moves `command` away.
    AbstractHandler& handler = FindHandler(command->commandType);
    std::any result = handler.HandleCommand(std::move(command));
    // Applies to the outermost result; iterate passes nested results to setPayload without this
    // check.
    if (!isSimpleType(result)) {
        result = std::string();
    }
    return result;
}

AbstractHandler& CppHandler::FindHandler(CommandType commandType) const {
    const auto entry = handlers.find(commandType);
    if (entry == handlers.end() || entry->second == nullptr) {
        throw QuorvelCppException("Handler not found");
    }
    return *entry->second;
}

bool CppHandler::isSimpleType(const std::any& value) {
    return Command::IsSimpleKind(Command::KindOfType(value.type()));
}

}  // namespace QuorvelNS::Cpp::Core::Handler
