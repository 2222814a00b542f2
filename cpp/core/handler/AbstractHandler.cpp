#include "core/handler/AbstractHandler.h"

#include "QuorvelCppException.h"
#include "core/handler/CppHandler.h"

namespace QuorvelNS::Cpp::Core::Handler {

AbstractHandler::AbstractHandler(CppHandler* dispatcher) : dispatcher(dispatcher) {}

std::any AbstractHandler::HandleCommand(std::shared_ptr<Command::Command> command) {
    iterate(command);
    return Process(command);
}

void AbstractHandler::iterate(std::shared_ptr<Command::Command> command) {
    for (size_t i = 0; i < command->payload.size(); ++i) {
        const auto entry = dispatcher->handlers.find(command->commandType);
        if (entry == dispatcher->handlers.end() || entry->second == nullptr) {
            throw QuorvelCppException("Handler not found");
        }
        AbstractHandler* handler = entry->second;

        std::any& element = command->payload[i];
        std::shared_ptr<Command::Command> nested;
        if (const auto* value = std::any_cast<Command::Command>(&element)) {
            nested = std::make_shared<Command::Command>(*value);
        } else if (const auto* pointer = std::any_cast<std::shared_ptr<Command::Command>>(&element)) {
            nested = *pointer;
        }
        if (nested != nullptr) {
            command->setPayload(static_cast<int>(i), handler->HandleCommand(nested));
        }
    }
}

}  // namespace QuorvelNS::Cpp::Core::Handler
