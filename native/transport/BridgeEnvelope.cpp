/*
 * Writes and reads a protobuf message with a single bytes field directly on byte buffers. For
 * writing, EnvelopeSize gives the length the caller must provide and WriteEnvelope fills exactly
 * that many bytes, so both have to follow the same layout: key, length, payload. Reading walks
 * over the fields one by one and returns a view, so the envelope's buffer must outlive the result.
 */
#include "BridgeEnvelope.h"

#include <algorithm>
#include <cstdint>

namespace QuorvelNS::Native {

namespace {

// Types 3 and 4, protobuf's old groups, are left out, so an envelope that has one is rejected as
// malformed.
enum WireType : uint64_t { Varint = 0, Fixed64 = 1, LengthDelimited = 2, Fixed32 = 5 };
constexpr uint64_t messageField = 1;
// A key is the field number shifted by 3 with the wire type in the low bits: 1 << 3 | 2 is 10, a
// single byte.
constexpr uint64_t messageKey = messageField << 3 | LengthDelimited;

size_t varintSize(uint64_t value) {
    size_t size = 1;
    for (; value >= 0x80; value >>= 7) ++size;
    return size;
}

unsigned char* writeVarint(unsigned char* out, uint64_t value) {
    // Seven bits a byte, lowest first, with the top bit set on all but the last: 300 becomes 0xAC
    // 0x02, the two bytes varintSize counts for it.
    while (value >= 0x80) {
        *out++ = static_cast<unsigned char>(value | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<unsigned char>(value);
    return out;
}

// Reads a varint at `at`, moving past it; false when it is cut short or longer than 10 bytes.
bool readVarint(std::span<const unsigned char> bytes, size_t& at, uint64_t& value) {
    value = 0;
    // The shift runs from 0 to 63 in steps of 7, which allows ten bytes; of the tenth only the
    // lowest bit still fits.
    for (int shift = 0; shift < 64 && at < bytes.size(); shift += 7) {
        const unsigned char byte = bytes[at++];
        value |= static_cast<uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

bool skip(std::span<const unsigned char> bytes, size_t& at, uint64_t count) {
    // `at` never passes the end, so the subtraction cannot wrap, while at + count could with a
    // huge length from the input.
    if (count > bytes.size() - at) {
        return false;
    }
    at += count;
    return true;
}

}  // namespace

size_t EnvelopeSize(size_t length) {
    return varintSize(messageKey) + varintSize(length) + length;
}

void WriteEnvelope(std::span<const unsigned char> message, unsigned char* out) {
    out = writeVarint(out, messageKey);
    out = writeVarint(out, message.size());
    std::copy(message.begin(), message.end(), out);
}

std::optional<std::span<const unsigned char>> MessageOfEnvelope(std::span<const unsigned char> envelope) {
    std::span<const unsigned char> message;
    size_t at = 0;
    while (at < envelope.size()) {
        uint64_t key = 0;
        uint64_t scratch = 0;
        // Field number 0 is not valid in protobuf.
        if (!readVarint(envelope, at, key) || key >> 3 == 0) {
            return std::nullopt;
        }
        switch (key & 7) {
            case Varint:
                if (!readVarint(envelope, at, scratch)) return std::nullopt;
                break;
            case Fixed64:
                if (!skip(envelope, at, 8)) return std::nullopt;
                break;
            case Fixed32:
                if (!skip(envelope, at, 4)) return std::nullopt;
                break;
            case LengthDelimited: {
                uint64_t length = 0;
                if (!readVarint(envelope, at, length) || !skip(envelope, at, length)) return std::nullopt;
                if (key >> 3 == messageField) {  // the last one wins, as in protobuf
                    // skip has already moved past the payload, so the view starts `length` bytes
                    // back: for 0A 03 and three bytes, `at` is 5 and the view begins at 2.
                    message = envelope.subspan(at - static_cast<size_t>(length), static_cast<size_t>(length));
                }
                break;
            }
            default: return std::nullopt;
        }
    }
    return message;
}

}  // namespace QuorvelNS::Native
