#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/definitions/WireFormat.h"

namespace QuorvelNS::Cpp::Core::Protocol {

// Why a message is refused. The reader decides what the bridges accept; each caller turns a
// failure into its own text (the decoder into its exception, the inspector into a line).
enum class WireStatus : unsigned char {
    Ok,
    End,                // every value has been read
    ShortHeader,        // fewer bytes than the message header
    UnknownTag,         // a tag above the last known one
    CutShort,           // the element does not fit in what is left of the message
    WrongSize,          // a fixed-size element whose size byte is not its kind's size
    BadBool,            // a bool value byte other than 0 and 1
    NegativeLength,     // a string length below 0
    LengthPastEnd,      // a string length beyond the end of the message
    Utf32String,        // a string of mode 3, which no bridge decodes
    UnknownStringMode,  // a string mode above 3
    NegativeCount,      // a nested command's value count below 0
    TooDeep,            // a command nested deeper than QUORVEL_WIRE_MAX_NESTING_DEPTH
    CountPastEnd,       // the message ends before a nested command's last value
};

// One element, as it stands in the message. Pointers point into the message.
struct WireElement {
    size_t offset = 0;  // of the tag byte
    unsigned char tag = 0;
    size_t depth = 0;                      // nesting level of the command that holds this value (root: 0)
    const unsigned char* value = nullptr;  // value bytes of a fixed-size element, bytes of a string
    size_t length = 0;                     // number of bytes at value
    unsigned char mode = 0;                // strings
    uint32_t count = 0;                    // nested commands: number of values that follow
    unsigned char runtime = 0;             // nested commands
    unsigned char commandType = 0;         // nested commands
};

// Where and why reading stopped.
struct WireFailure {
    WireStatus status = WireStatus::Ok;
    size_t offset = 0;  // of the element that was refused (the message's length for CountPastEnd)
    // CountPastEnd: the unfinished command's offset, announced count and values read.
    size_t commandOffset = 0;
    uint32_t announced = 0;
    uint32_t read = 0;
};

// Reads a message element by element, depth first: a nested command's values follow it,
// then the enclosing command's next value. Every read is checked against the end of the
// message; nothing is allocated per element. After a failure the reader stays failed.
class WireReader {
public:
    explicit WireReader(std::span<const unsigned char> message);

    // ShortHeader or Ok. The header bytes are message()[0..QUORVEL_WIRE_HEADER_LENGTH).
    WireStatus CheckHeader();

    // Ok with the next element, End after the last one, or a failure (see Failure()).
    WireStatus Next(WireElement& element);

    const WireFailure& Failure() const { return failure; }
    std::span<const unsigned char> Message() const { return message; }

    static uint32_t LittleEndian32(const unsigned char* bytes);
    static uint64_t LittleEndian64(const unsigned char* bytes);

private:
    struct OpenCommand {
        size_t offset;
        uint32_t count;
        uint32_t left;
    };

    WireStatus Fail(WireStatus status, size_t offset);
    WireStatus ReadCommand(WireElement& element);
    WireStatus ReadString(WireElement& element);
    WireStatus ReadFixedSize(WireElement& element);
    size_t Left() const { return message.size() - position; }

    std::span<const unsigned char> message;
    size_t position = QUORVEL_WIRE_HEADER_LENGTH;
    std::vector<OpenCommand> open;
    WireFailure failure;
};

// Defined here so that the per-element work inlines into the callers' loops.
inline uint32_t WireReader::LittleEndian32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline uint64_t WireReader::LittleEndian64(const unsigned char* bytes) {
    return static_cast<uint64_t>(LittleEndian32(bytes)) | static_cast<uint64_t>(LittleEndian32(bytes + 4)) << 32;
}

inline WireStatus WireReader::Next(WireElement& element) {
    if (failure.status != WireStatus::Ok) {
        return failure.status;
    }
    if (message.size() < QUORVEL_WIRE_HEADER_LENGTH) {
        return CheckHeader();
    }
    while (!open.empty() && open.back().left == 0) {
        open.pop_back();
    }
    if (position == message.size()) {
        if (open.empty()) {
            return WireStatus::End;
        }
        const OpenCommand& unfinished = open.back();
        failure.commandOffset = unfinished.offset;
        failure.announced = unfinished.count;
        failure.read = unfinished.count - unfinished.left;
        return Fail(WireStatus::CountPastEnd, position);
    }
    element = WireElement{};
    element.offset = position;
    element.tag = message[position];
    element.depth = open.size();
    if (!open.empty()) {
        --open.back().left;
    }
    switch (element.tag) {
        case QUORVEL_WIRE_TAG_COMMAND: return ReadCommand(element);
        case QUORVEL_WIRE_TAG_STRING: return ReadString(element);
        default:
            if (element.tag > QUORVEL_WIRE_LAST_TAG) {
                return Fail(WireStatus::UnknownTag, position);
            }
            return ReadFixedSize(element);
    }
}

inline WireStatus WireReader::ReadCommand(WireElement& element) {
    // The new command's level is one below the command that holds it.
    if (element.depth + 1 > QUORVEL_WIRE_MAX_NESTING_DEPTH) {
        return Fail(WireStatus::TooDeep, position);
    }
    if (Left() < QUORVEL_WIRE_COMMAND_HEADER_LENGTH) {
        return Fail(WireStatus::CutShort, position);
    }
    const auto count = static_cast<int32_t>(LittleEndian32(&message[position + 1]));
    if (count < 0) {
        return Fail(WireStatus::NegativeCount, position);
    }
    element.count = static_cast<uint32_t>(count);
    element.runtime = message[position + 5];
    element.commandType = message[position + 6];
    open.push_back({position, element.count, element.count});
    position += QUORVEL_WIRE_COMMAND_HEADER_LENGTH;
    return WireStatus::Ok;
}

inline WireStatus WireReader::ReadString(WireElement& element) {
    if (Left() < QUORVEL_WIRE_STRING_HEADER_LENGTH) {
        return Fail(WireStatus::CutShort, position);
    }
    const auto length = static_cast<int32_t>(LittleEndian32(&message[position + 2]));
    if (length < 0) {
        return Fail(WireStatus::NegativeLength, position);
    }
    if (static_cast<size_t>(length) > Left() - QUORVEL_WIRE_STRING_HEADER_LENGTH) {
        return Fail(WireStatus::LengthPastEnd, position);
    }
    element.mode = message[position + 1];
    if (element.mode == QUORVEL_WIRE_STRING_UTF32) {
        return Fail(WireStatus::Utf32String, position);
    }
    if (element.mode > QUORVEL_WIRE_STRING_UTF32) {
        return Fail(WireStatus::UnknownStringMode, position);
    }
    element.value = &message[position + QUORVEL_WIRE_STRING_HEADER_LENGTH];
    element.length = static_cast<size_t>(length);
    position += QUORVEL_WIRE_STRING_HEADER_LENGTH + element.length;
    return WireStatus::Ok;
}

// The size byte is checked before the value bytes are looked for.
inline WireStatus WireReader::ReadFixedSize(WireElement& element) {
    const size_t size = QuorvelWireValueSize(element.tag);
    if (Left() < QUORVEL_WIRE_FIXED_HEADER_LENGTH) {
        return Fail(WireStatus::CutShort, position);
    }
    if (message[position + 1] != size) {
        return Fail(WireStatus::WrongSize, position);
    }
    if (Left() < QUORVEL_WIRE_FIXED_HEADER_LENGTH + size) {
        return Fail(WireStatus::CutShort, position);
    }
    element.value = &message[position + QUORVEL_WIRE_FIXED_HEADER_LENGTH];
    element.length = size;
    if (element.tag == QUORVEL_WIRE_TAG_BOOL && *element.value > 1) {
        return Fail(WireStatus::BadBool, position);
    }
    position += QUORVEL_WIRE_FIXED_HEADER_LENGTH + size;
    return WireStatus::Ok;
}

}  // namespace QuorvelNS::Cpp::Core::Protocol
