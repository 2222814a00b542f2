#pragma once

#include <memory>

#include "core/command/Command.h"

namespace QuorvelNS::Cpp::Core::Command {

// Destroys a command tree from the top, one command at a time, as far as nothing else still
// holds it. Left to its destructors, a tree releases each nested command from inside its
// holder's destructor, one call level per nesting level, which a small thread stack cannot
// afford for the deepest trees the decoder builds. A tree without nested commands costs a
// look at its payload.
void ReleaseTree(std::shared_ptr<Command> root);

}  // namespace QuorvelNS::Cpp::Core::Command
