#pragma once

// Hand-written wire messages, so that bridge tests do not trust the codec they exercise:
// the C++ face of the shared builder QuorvelWireBuilder.h.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "QuorvelWireBuilder.h"

namespace wire {

using Bytes = std::vector<unsigned char>;

constexpr unsigned char cpp = QUORVEL_WIRE_RUNTIME_CPP;
constexpr unsigned char value = QUORVEL_WIRE_COMMAND_VALUE;
constexpr unsigned char loadLibrary = QUORVEL_WIRE_COMMAND_LOAD_LIBRARY;
constexpr unsigned char invokeStaticMethod = QUORVEL_WIRE_COMMAND_INVOKE_STATIC_METHOD;

// Runs build on a fresh builder message and returns its bytes.
template <typename Build>
Bytes built(Build build) {
    QuorvelWireMessage m = {nullptr, 0, 0};
    build(m);
    Bytes bytes(m.bytes, m.bytes + m.length);
    QuorvelWireFree(&m);
    return bytes;
}

// The 11-byte header with address 0.0.0.0 and port 0.
inline Bytes header(unsigned char runtime, unsigned char commandType, unsigned char runtimeVersion = 0,
                    unsigned char connectionType = 0, unsigned char writerMark = cpp) {
    return built([&](QuorvelWireMessage& m) {
        m = QuorvelWireHeader(runtime, runtimeVersion, connectionType, writerMark, commandType);
    });
}

// A std::string element (encoding mode 0).
inline Bytes text(const std::string& characters) {
    return built([&](QuorvelWireMessage& m) {
        QuorvelWireAddStringBytes(&m, QUORVEL_WIRE_STRING_ASCII, characters.data(), characters.size());
    });
}

inline Bytes int32(int32_t number) {
    return built([&](QuorvelWireMessage& m) { QuorvelWireAddInt32(&m, number); });
}

// The header of a nested command; its `count` elements follow it.
inline Bytes nested(int32_t count, unsigned char runtime, unsigned char commandType) {
    return built([&](QuorvelWireMessage& m) { QuorvelWireAddCommand(&m, count, runtime, commandType); });
}

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes message;
    for (const Bytes& part : parts) {
        message.insert(message.end(), part.begin(), part.end());
    }
    return message;
}

// The C++ bridge's answer to a request with the given header bytes 2 and 9.
inline Bytes answer(const std::string& result, unsigned char requestConnectionType = 0,
                    unsigned char requestWriterMark = cpp) {
    return join({header(cpp, value, requestWriterMark, requestConnectionType), text(result)});
}

}  // namespace wire
