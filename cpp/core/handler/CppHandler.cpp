#include "core/handler/CppHandler.h"

#include <cstdint>
#include <string>

#include "QuorvelCppException.h"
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
    std::any result = FindHandler(command->commandType).HandleCommand(command);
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

bool CppHandler::isSimpleType(std::any value) {
    const std::type_info& held = value.type();
    return held == typeid(bool) || held == typeid(unsigned char) || held == typeid(char) ||
           held == typeid(std::string) || held == typeid(const char*) || held == typeid(int) ||
           held == typeid(int64_t) || held == typeid(float) || held == typeid(double) ||
           held == typeid(unsigned int) || held == typeid(uint64_t);
}

}  // namespace QuorvelNS::Cpp::Core::Handler
