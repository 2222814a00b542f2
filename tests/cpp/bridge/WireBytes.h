#pragma once

// Hand-written wire messages, so that bridge tests do not trust the codec they exercise.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace wire {

using Bytes = std::vector<unsigned char>;

constexpr unsigned char cpp = 8;
constexpr unsigned char value = 0;
constexpr unsigned char loadLibrary = 1;
constexpr unsigned char invokeStaticMethod = 2;

// The 11-byte header with address 0.0.0.0 and port 0.
inline Bytes header(unsigned char runtime, unsigned char commandType, unsigned char runtimeVersion = 0,
                    unsigned char connectionType = 0, unsigned char writerMark = cpp) {
    return {runtime, runtimeVersion, connectionType, 0, 0, 0, 0, 0, 0, writerMark, commandType};
}

inline Bytes int32LittleEndian(int32_t number) {
    const auto bits = static_cast<uint32_t>(number);
    return {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
            static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
}

// A std::string element (encoding mode 0).
inline Bytes text(const std::string& characters) {
    Bytes element{1, 0};
    const Bytes length = int32LittleEndian(static_cast<int32_t>(characters.size()));
    element.insert(element.end(), length.begin(), length.end());
    element.insert(element.end(), characters.begin(), characters.end());
    return element;
}

inline Bytes int32(int32_t number) {
    Bytes element{2, 4};
    const Bytes bytes = int32LittleEndian(number);
    element.insert(element.end(), bytes.begin(), bytes.end());
    return element;
}

// The header of a nested command; its `count` elements follow it.
inline Bytes nested(int32_t count, unsigned char runtime, unsigned char commandType) {
    Bytes element{0};
    const Bytes bytes = int32LittleEndian(count);
    element.insert(element.end(), bytes.begin(), bytes.end());
    element.push_back(runtime);
    element.push_back(commandType);
    return element;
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
