/*
 * Builds commands and edits their payloads. The adding methods change this command in place, then
 * return a copy with a payload of its own; a nested std::shared_ptr<Command> in it still points to
 * the same command.
 */
#include "core/command/Command.h"

namespace QuorvelNS::Cpp::Core::Command {

Command::Command(const Runtime& runtime, const CommandType& commandType, std::deque<std::any> payload)
    : runtime(runtime), commandType(commandType), payload(std::move(payload)) {}

Command::Command(const Runtime& runtime, const CommandType& commandType) : runtime(runtime), commandType(commandType) {}

std::shared_ptr<Command> Command::copy() const {
    return std::make_shared<Command>(*this);
}

std::shared_ptr<Command> Command::AddArgToPayload(std::deque<std::any>& args) {
    // The whole deque becomes one element: adding {1, 2} to the payload {0} gives {0, {1, 2}}, not
    // {0, 1, 2}.
    payload.emplace_back(args);
    return copy();
}

std::shared_ptr<Command> Command::AddArgToPayloadOnBeggining(std::any arg) {
    payload.push_front(std::move(arg));
    return copy();
}

std::shared_ptr<Command> Command::AddArgToPayloadOnBeggining(std::deque<std::any>& args) {
    payload.emplace_front(args);
    return copy();
}

std::shared_ptr<Command> Command::AddArgToPayloadOnBeggining(Command& command) {
    payload.emplace_front(command);
    return copy();
}

std::shared_ptr<Command> Command::DropFirstPayloadArgument() {
    auto rest = std::make_shared<Command>(runtime, commandType);
    // Keeps begin() + 1 within range; an empty payload gives an empty copy.
    if (!payload.empty()) {
        rest->payload.assign(payload.begin() + 1, payload.end());
    }
    return rest;
}

}  // namespace QuorvelNS::Cpp::Core::Command
