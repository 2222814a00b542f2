#pragma once

#include <any>
#include <deque>
#include <memory>

#include "core/definitions/CommandType.h"
#include "core/definitions/Runtime.h"

namespace QuorvelNS::Cpp::Core::Command {

using Definitions::CommandType;
using Definitions::Runtime;

// A target runtime, a command type and an ordered payload of arguments. An argument may
// itself be a command (held as a Command value or as std::shared_ptr<Command>).
class Command {
public:
    Runtime runtime;
    CommandType commandType;
    std::deque<std::any> payload;

    Command(const Runtime& runtime, const CommandType& commandType, std::deque<std::any> payload);
    // An empty payload. Cheaper than passing an empty std::deque: moving a std::deque
    // allocates a new map for the one moved from.
    Command(const Runtime& runtime, const CommandType& commandType);

    // Each of these changes this command and returns a separate copy of the result.
    std::shared_ptr<Command> AddArgToPayload(std::deque<std::any>& args);
    std::shared_ptr<Command> AddArgToPayloadOnBeggining(std::any arg);
    std::shared_ptr<Command> AddArgToPayloadOnBeggining(std::deque<std::any>& args);
    std::shared_ptr<Command> AddArgToPayloadOnBeggining(Command& command);

    // Leaves this command unchanged; returns a copy without the first payload value.
    std::shared_ptr<Command> DropFirstPayloadArgument();

    // Bounds-checked: an index outside the payload throws std::out_of_range.
    void setPayload(int index, std::any value) { payload.at(static_cast<size_t>(index)) = std::move(value); }

private:
    std::shared_ptr<Command> copy() const;
};

}  // namespace QuorvelNS::Cpp::Core::Command
