// quorvel-cpp-wirecodec: the C++ codec's half of the differential replay
// (tests/fuzz/js-differential.js). Reads one message per line of standard input as hex and
// prints, per line, the C++ codec's re-encoding of the decoded tree as hex, or "error: " and
// the decoder's message. The message is re-encoded with its own header bytes 1 to 8, as the
// Go codec's driver (go/devtools/wirecodec) does. Refusals write no error log and do not pause.
#include <exception>
#include <iostream>
#include <string>

#include "QuorvelErrorSink.h"
#include "WireText.h"
#include "core/protocol/CommandDeserializer.h"
#include "core/protocol/CommandSerializer.h"

namespace {

using QuorvelNS::Cpp::Core::Definitions::ConnectionType;
using QuorvelNS::Cpp::Core::Protocol::CommandDeserializer;
using QuorvelNS::Cpp::Core::Protocol::CommandSerializer;

std::vector<unsigned char> Reencode(const std::vector<unsigned char>& message) {
    const auto root = CommandDeserializer(message).Decode();
    const std::string address = std::to_string(message[3]) + "." + std::to_string(message[4]) + "." +
                                std::to_string(message[5]) + "." + std::to_string(message[6]);
    const ConnectionData connection{address, static_cast<uint16_t>(message[7] | message[8] << 8)};
    return CommandSerializer().Encode(root, message[1], static_cast<ConnectionType>(message[2]), connection);
}

}  // namespace

int main() {
    SetQuorvelErrorSink([](const std::string&) {});
    std::ios::sync_with_stdio(false);
    for (std::string line; std::getline(std::cin, line);) {
        try {
            std::cout << QuorvelWireText::ToHex(Reencode(QuorvelWireText::ParseHex(line))) << "\n";
        } catch (const std::exception& error) {
            std::cout << "error: " << error.what() << "\n";
        }
    }
    return 0;
}
