/*
 * Sets up the reader, checks the header's length and records failures, which Next then returns
 * again on later calls.
 */
#include "core/protocol/WireReader.h"

namespace QuorvelNS::Cpp::Core::Protocol {

// Keeps a view, not a copy: the message's bytes must outlive the reader and its elements.
WireReader::WireReader(std::span<const unsigned char> message) : message(message) {}

WireStatus WireReader::CheckHeader() {
    return message.size() < QUORVEL_WIRE_HEADER_LENGTH ? Fail(WireStatus::ShortHeader, message.size()) : WireStatus::Ok;
}

WireStatus WireReader::Fail(WireStatus status, size_t offset) {
    failure.status = status;
    failure.offset = offset;
    return status;
}

}  // namespace QuorvelNS::Cpp::Core::Protocol
