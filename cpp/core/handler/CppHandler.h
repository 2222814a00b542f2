#pragma once

#include <any>
#include <map>
#include <memory>

#include "core/command/Command.h"
#include "core/definitions/CommandType.h"
#include "core/handler/AbstractHandler.h"

namespace QuorvelNS::Cpp::Core::Handler {

// Dispatches a command to the handler of its type and wraps the result in a response
// command. Owns the handlers in its table; keeps nothing between requests, so one table may
// serve every request and thread.
class CppHandler {
public:
    CppHandler();
    ~CppHandler();
    CppHandler(const CppHandler&) = delete;
    CppHandler& operator=(const CppHandler&) = delete;

    // The response: runtime Cpp, command type Value, one value (the handler's result, or
    // "" when the result has no plain wire form).
    std::shared_ptr<Command::Command> HandleCommand(std::shared_ptr<Command::Command> command);
    // The one value of that response, without building the response.
    std::any ResponseValue(std::shared_ptr<Command::Command> command);

    bool isSimpleType(const std::any& value);

    // The handler entered for the command type; QuorvelCppException "Handler not found"
    // when there is none.
    AbstractHandler& FindHandler(Definitions::CommandType commandType) const;

private:
    std::map<Definitions::CommandType, AbstractHandler*> handlers;
};

}  // namespace QuorvelNS::Cpp::Core::Handler
