#include "BridgeEnvelope.h"

#include <cstdint>

namespace QuorvelNS::Native {

namespace {

constexpr uint64_t messageField = 1;
enum WireType : uint64_t { Varint = 0, Fixed64 = 1, LengthDelimited = 2, Fixed32 = 5 };

void appendVarint(std::vector<unsigned char>& out, uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<unsigned char>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<unsigned char>(value));
}

// Reads a varint at `at`, moving past it; false when it is cut short or longer than 10 bytes.
bool readVarint(const std::vector<unsigned char>& bytes, size_t& at, uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64 && at < bytes.size(); shift += 7) {
        const unsigned char byte = bytes[at++];
        value |= static_cast<uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

bool skip(const std::vector<unsigned char>& bytes, size_t& at, uint64_t count) {
    if (count > bytes.size() - at) {
        return false;
    }
    at += count;
    return true;
}

}  // namespace

std::vector<unsigned char> EnvelopeOf(const unsigned char* message, size_t length) {
    std::vector<unsigned char> envelope;
    envelope.reserve(length + 11);
    appendVarint(envelope, messageField << 3 | LengthDelimited);
    appendVarint(envelope, length);
    envelope.insert(envelope.end(), message, message + length);
    return envelope;
}

std::optional<std::vector<unsigned char>> MessageOfEnvelope(const std::vector<unsigned char>& envelope) {
    std::vector<unsigned char> message;
    size_t at = 0;
    while (at < envelope.size()) {
        uint64_t key = 0;
        uint64_t scratch = 0;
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
                    const size_t begin = at - static_cast<size_t>(length);
                    message.assign(envelope.begin() + begin, envelope.begin() + at);
                }
                break;
            }
            default: return std::nullopt;
        }
    }
    return message;
}

}  // namespace QuorvelNS::Native
