/*
 * Takes a command tree apart with a work list instead of recursion, so the call depth does not
 * grow with the nesting. Each command taken from the list hands its nested commands to the list
 * before it is destroyed itself.
 */
#include "core/command/CommandTree.h"

#include <vector>

#include "core/command/HeldType.h"

namespace QuorvelNS::Cpp::Core::Command {

namespace {

bool HoldsNestedCommand(const Command& command) {
    for (const std::any& element : command.payload) {
        if (Holds<std::shared_ptr<Command>>(element) || Holds<Command>(element)) {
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
        // A caller that keeps its own pointer to the root makes the count 2, and the tree stays
        // whole. A null pointer has count 0 and is skipped here too.
        if (command.use_count() != 1) {
            continue;  // held elsewhere too: not destroyed here
        }
        for (std::any& element : command->payload) {
            if (Holds<std::shared_ptr<Command>>(element)) {
                unreleased.push_back(std::move(*std::any_cast<std::shared_ptr<Command>>(&element)));
            } else if (Holds<Command>(element)) {
                // Moves the payload out, so the element left behind has no nested commands to
                // destroy.
                unreleased.push_back(std::make_shared<Command>(std::move(*std::any_cast<Command>(&element))));
            }
        }
    }
}

}  // namespace QuorvelNS::Cpp::Core::Command
