#pragma once

#include <any>
#include <memory>

#include "core/command/Command.h"
#include "core/interfaces/IHandler.h"

namespace QuorvelNS::Cpp::Core::Handler {

class CppHandler;

// Base of the concrete handlers: resolves the nested commands of a command, then lets
// the concrete handler do its work.
class AbstractHandler : public Interfaces::IHandler {
public:
    explicit AbstractHandler(CppHandler* dispatcher);
    ~AbstractHandler() override = default;

    virtual std::any Process(std::shared_ptr<Command::Command> command) = 0;

    std::any HandleCommand(std::shared_ptr<Command::Command> command);

    // Replaces every nested command of the payload (held as a Command value or as
    // std::shared_ptr<Command>, the decoder's form) by its result, depth first. A nested
    // command is carried out by the handler of the command that holds it. The walk keeps
    // its own stack, so deep trees cost no call stack; nesting deeper than the decoder
    // accepts (a tree that reaches itself, for one) is refused.
    void iterate(std::shared_ptr<Command::Command> command);

private:
    CppHandler* dispatcher;  // not owned: the dispatcher owns this handler
};

}  // namespace QuorvelNS::Cpp::Core::Handler
