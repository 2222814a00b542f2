#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/definitions/WireFormat.h"

namespace QuorvelNS::Cpp::Core::Protocol {

// Writes wire elements straight into one growing byte buffer and hands it over by move.
// Room is reserved once from the caller's estimate and doubles when that falls short, so
// writing a fixed-size value is a bounds check and a few stores. Checks of what may be
// written (lengths that fit 32 bits, known kinds) belong to the callers.
class WireWriter {
public:
    explicit WireWriter(size_t expectedSize = 0) { bytes.reserve(expectedSize); }

    void Byte(unsigned char byte) { *Reserve(1) = byte; }

    void Bytes(const unsigned char* data, size_t count) {
        if (count != 0) {
            std::memcpy(Reserve(count), data, count);
        }
    }

    // The message header; address holds the four octets in text order.
    void Header(unsigned char runtime, unsigned char runtimeVersion, unsigned char connectionType,
                const unsigned char (&address)[4], uint16_t port, unsigned char writerMark, unsigned char commandType) {
        PutHeader(Reserve(QUORVEL_WIRE_HEADER_LENGTH), runtime, runtimeVersion, connectionType, address, port,
                  writerMark, commandType);
    }

    // The same header at out, which holds QUORVEL_WIRE_HEADER_LENGTH bytes.
    static void PutHeader(unsigned char* out, unsigned char runtime, unsigned char runtimeVersion,
                          unsigned char connectionType, const unsigned char (&address)[4], uint16_t port,
                          unsigned char writerMark, unsigned char commandType) {
        out[QUORVEL_WIRE_OFFSET_RUNTIME] = runtime;
        out[QUORVEL_WIRE_OFFSET_RUNTIME_VERSION] = runtimeVersion;
        out[QUORVEL_WIRE_OFFSET_CONNECTION_TYPE] = connectionType;
        std::memcpy(out + QUORVEL_WIRE_OFFSET_ADDRESS, address, 4);
        out[QUORVEL_WIRE_OFFSET_PORT] = static_cast<unsigned char>(port);
        out[QUORVEL_WIRE_OFFSET_PORT + 1] = static_cast<unsigned char>(port >> 8);
        out[QUORVEL_WIRE_OFFSET_WRITER_MARK] = writerMark;
        out[QUORVEL_WIRE_OFFSET_COMMAND_TYPE] = commandType;
    }

    // Tag, size byte, then the value's size bytes least significant first.
    void Fixed(unsigned char tag, size_t size, uint64_t value) {
        unsigned char* out = Reserve(QUORVEL_WIRE_FIXED_HEADER_LENGTH + size);
        out[0] = tag;
        out[1] = static_cast<unsigned char>(size);
        LittleEndian(out + QUORVEL_WIRE_FIXED_HEADER_LENGTH, size, value);
    }

    // Tag, mode and byte length; the caller writes the length's bytes next.
    void StringHeader(unsigned char mode, int32_t length) {
        unsigned char* out = Reserve(QUORVEL_WIRE_STRING_HEADER_LENGTH);
        out[0] = QUORVEL_WIRE_TAG_STRING;
        out[1] = mode;
        LittleEndian(out + 2, 4, static_cast<uint32_t>(length));
    }

    // A string element of count code units, each written little-endian.
    template <typename CharT>
    void String(unsigned char mode, const CharT* units, size_t count) {
        const size_t length = count * sizeof(CharT);
        StringHeader(mode, static_cast<int32_t>(length));
        if constexpr (sizeof(CharT) == 1) {
            Bytes(reinterpret_cast<const unsigned char*>(units), length);
        } else {
            unsigned char* out = Reserve(length);
            for (size_t i = 0; i < count; ++i) {
                LittleEndian(out + i * sizeof(CharT), sizeof(CharT),
                             static_cast<std::make_unsigned_t<CharT>>(units[i]));
            }
        }
    }

    // A nested command's header; its count values are written next.
    void CommandHeader(int32_t count, unsigned char runtime, unsigned char commandType) {
        unsigned char* out = Reserve(QUORVEL_WIRE_COMMAND_HEADER_LENGTH);
        out[0] = QUORVEL_WIRE_TAG_COMMAND;
        LittleEndian(out + 1, 4, static_cast<uint32_t>(count));
        out[5] = runtime;
        out[6] = commandType;
    }

    size_t Size() const { return used; }

    std::vector<unsigned char> Take() {
        bytes.resize(used);
        used = 0;
        return std::move(bytes);
    }

private:
    static void LittleEndian(unsigned char* out, size_t size, uint64_t value) {
        for (size_t i = 0; i < size; ++i) {
            out[i] = static_cast<unsigned char>(value >> (8 * i));
        }
    }

    unsigned char* Reserve(size_t count) {
        if (bytes.size() - used < count) {
            Extend(count);
        }
        unsigned char* out = bytes.data() + used;
        used += count;
        return out;
    }

    // A std::vector zero-fills what it adds to its size, so the size follows the writing a
    // step at a time inside the reserved room instead of jumping to the capacity: a large
    // message is cleared about once, and its bytes are copied only when the room runs out.
    [[gnu::noinline]] void Extend(size_t count) {
        const size_t needed = used + count;
        if (needed > bytes.capacity()) {
            bytes.reserve(std::max(needed, 2 * bytes.capacity()));
        }
        bytes.resize(std::min(bytes.capacity(), std::max(needed, bytes.size() + ZeroFillStep)));
    }

    static constexpr size_t ZeroFillStep = 64 * 1024;

    std::vector<unsigned char> bytes;
    size_t used = 0;
};

}  // namespace QuorvelNS::Cpp::Core::Protocol
