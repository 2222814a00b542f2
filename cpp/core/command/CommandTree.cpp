#include "core/command/CommandTree.h"

#include <vector>

namespace QuorvelNS::Cpp::Core::Command {

namespace {

bool HoldsNestedCommand(const Command& command) {
    for (const std::any& element : command.payload) {
        const std::type_info& held = element.type();
        if (held == typeid(std::shared_ptr<Command>) || held == typeid(Command)) {
            return true;
        }
    }
    return false;
}

}  // namespace

void ReleaseTree(std::shared_ptr<Command> root) {
    if (root == nullptr || !HoldsNestedCommand(*root)) {
        return;
    }
    std::vector<std::shared_ptr<Command>> unreleased;
    unreleased.push_back(std::move(root));
    while (!unreleased.empty()) {
        const std::shared_ptr<Command> command = std::move(unreleased.back());
        unreleased.pop_back();
        if (command.use_count() != 1) {
            continue;  // held elsewhere too: not destroyed here
        }
        for (std::any& element : command->payload) {
            if (auto* nested = std::any_cast<std::shared_ptr<Command>>(&element)) {
                unreleased.push_back(std::move(*nested));
            } else if (auto* value = std::any_cast<Command>(&element)) {
                unreleased.push_back(std::make_shared<Command>(std::move(*value)));
            }
        }
    }
}

}  // namespace QuorvelNS::Cpp::Core::Command
