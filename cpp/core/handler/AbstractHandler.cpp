#include "core/handler/AbstractHandler.h"

#include <vector>

#include "QuorvelCppException.h"
#include "core/command/HeldType.h"
#include "core/handler/CppHandler.h"
#include "core/protocol/CommandDeserializer.h"

namespace QuorvelNS::Cpp::Core::Handler {

namespace {

constexpr size_t maxNestingDepth = Protocol::CommandDeserializer::MaxNestingDepth;

// A command whose payload is being resolved: the next position to look at and the handler
// that carries the command out once its payload is resolved (none for the outermost one).
struct PendingCommand {
    std::shared_ptr<Command::Command> command;
    AbstractHandler* handler;
    size_t next;
};

// The nested command that a payload value holds, or null. A command held by value is moved
// out rather than copied (a deep copy would recurse): its place receives the result anyway.
std::shared_ptr<Command::Command> nestedCommand(std::any& element) {
    if (Command::Holds<std::shared_ptr<Command::Command>>(element)) {
        return *std::any_cast<std::shared_ptr<Command::Command>>(&element);
    }
    if (Command::Holds<Command::Command>(element)) {
        return std::make_shared<Command::Command>(std::move(*std::any_cast<Command::Command>(&element)));
    }
    return nullptr;
}

}  // namespace

AbstractHandler::AbstractHandler(CppHandler* dispatcher) : dispatcher(dispatcher) {}

std::any AbstractHandler::HandleCommand(std::shared_ptr<Command::Command> command) {
    iterate(command);
    return Process(std::move(command));
}

void AbstractHandler::iterate(std::shared_ptr<Command::Command> command) {
    PendingCommand outermost{std::move(command), nullptr, 0};
    std::vector<PendingCommand> pending;  // the nested commands on the way down, outermost first
    while (true) {
        PendingCommand& top = pending.empty() ? outermost : pending.back();
        if (top.next >= top.command->payload.size()) {
            if (pending.empty()) {
                return;
            }
            std::any result = top.handler->Process(top.command);
            pending.pop_back();
            PendingCommand& holder = pending.empty() ? outermost : pending.back();
            holder.command->setPayload(static_cast<int>(holder.next++), std::move(result));
            continue;
        }
        AbstractHandler& handler = dispatcher->FindHandler(top.command->commandType);
        std::shared_ptr<Command::Command> nested = nestedCommand(top.command->payload[top.next]);
        if (nested == nullptr) {
            ++top.next;
            continue;
        }
        if (pending.size() >= maxNestingDepth) {
            throw QuorvelCppException("Error in AbstractHandler::iterate. Commands nested deeper than " +
                                      std::to_string(maxNestingDepth) + " levels.");
        }
        pending.push_back({std::move(nested), &handler, 0});
    }
}

}  // namespace QuorvelNS::Cpp::Core::Handler
