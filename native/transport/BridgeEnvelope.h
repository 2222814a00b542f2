#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace QuorvelNS::Native {

// quorvel.v1.Bridge's SendRequest and SendResponse hold one field, `bytes message = 1`. The
// transport writes and reads that protobuf envelope itself rather than through generated code:
// a process that holds the generated code of bridge.proto as well (a host, a benchmark, a
// test server) would otherwise register the same proto file twice, which protobuf aborts on.

// The size of the envelope around a message of `length` bytes.
size_t EnvelopeSize(size_t length);

// Writes the envelope around `message` to `out`, which holds EnvelopeSize(message.size())
// bytes: the caller picks the buffer, so the request is written once, straight into the
// buffer gRPC sends.
void WriteEnvelope(std::span<const unsigned char> message, unsigned char* out);

// The message of an envelope, as a view into it (empty when the field is absent); unknown
// fields are skipped as protobuf skips them. Nothing when the bytes are not a well-formed
// envelope. Reads only inside `envelope`.
std::optional<std::span<const unsigned char>> MessageOfEnvelope(std::span<const unsigned char> envelope);

}  // namespace QuorvelNS::Native
