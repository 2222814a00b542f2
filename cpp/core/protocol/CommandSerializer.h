#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core/command/Command.h"
#include "core/definitions/ConnectionData.h"
#include "core/definitions/ConnectionType.h"
#include "core/protocol/WireWriter.h"

namespace QuorvelNS::Cpp::Core::Protocol {

// Turns a command tree into one message: the 11-byte header, then the payload values
// depth first. One serializer encodes one message at a time.
class CommandSerializer {
public:
    CommandSerializer() = default;

    std::vector<unsigned char> Encode(std::shared_ptr<Command::Command> command, unsigned char runtimeVersion,
                                      Definitions::ConnectionType connectionType, ConnectionData connectionData);

    void InsertIntoBuffer(const std::vector<unsigned char>& bytes);
    void InsertIntoBuffer(unsigned char byte);

private:
    // A command whose values are still being written and the index of the next one.
    struct PendingCommand {
        std::deque<std::any>::const_iterator next;
        std::deque<std::any>::const_iterator end;
    };

    std::vector<unsigned char> EncodeRecursively(WireWriter& out);

    std::vector<unsigned char> buffer;
    std::vector<PendingCommand> stack;
};

}  // namespace QuorvelNS::Cpp::Core::Protocol
