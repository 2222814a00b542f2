#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace QuorvelNS::Native {

// quorvel.v1.Bridge's SendRequest and SendResponse hold one field, `bytes message = 1`. The
// transport writes and reads that protobuf envelope itself rather than through generated code:
// a process that holds the generated code of bridge.proto as well (a host, a benchmark, a
// test server) would otherwise register the same proto file twice, which protobuf aborts on.

// The envelope around a message.
std::vector<unsigned char> EnvelopeOf(const unsigned char* message, size_t length);

// The message of an envelope (empty when the field is absent); unknown fields are skipped as
// protobuf skips them. Nothing when the bytes are not a well-formed envelope. Reads only
// inside `envelope`.
std::optional<std::vector<unsigned char>> MessageOfEnvelope(const std::vector<unsigned char>& envelope);

}  // namespace QuorvelNS::Native
