#include "LoadLibraryMessage.h"

#include <cstdint>

#include "core/definitions/WireFormat.h"
#include "core/protocol/WireReader.h"

namespace QuorvelNS::Native {

std::vector<unsigned char> LoadLibraryRequest(unsigned char runtime, const std::string& path) {
    std::vector<unsigned char> message(QUORVEL_WIRE_HEADER_LENGTH, 0);
    message[QUORVEL_WIRE_OFFSET_RUNTIME] = runtime;
    message[QUORVEL_WIRE_OFFSET_WRITER_MARK] = QUORVEL_WIRE_RUNTIME_CPP;
    message[QUORVEL_WIRE_OFFSET_COMMAND_TYPE] = QUORVEL_WIRE_COMMAND_LOAD_LIBRARY;
    message.push_back(QUORVEL_WIRE_TAG_STRING);
    message.push_back(QUORVEL_WIRE_STRING_ASCII);
    const auto length = static_cast<uint32_t>(path.size());
    for (int shift = 0; shift < 32; shift += 8) {
        message.push_back(static_cast<unsigned char>(length >> shift));
    }
    message.insert(message.end(), path.begin(), path.end());
    return message;
}

bool AnswersLibraryLoaded(std::span<const unsigned char> response) {
    using Cpp::Core::Protocol::WireElement;
    using Cpp::Core::Protocol::WireReader;
    using Cpp::Core::Protocol::WireStatus;
    WireReader reader(response);
    WireElement value;
    if (reader.CheckHeader() != WireStatus::Ok || reader.Next(value) != WireStatus::Ok) {
        return false;
    }
    if (value.tag == QUORVEL_WIRE_TAG_BOOL) {
        return value.value[0] == 1;
    }
    return value.tag == QUORVEL_WIRE_TAG_STRING &&
           std::string_view(reinterpret_cast<const char*>(value.value), value.length) == libraryLoadedAnswer;
}

}  // namespace QuorvelNS::Native
