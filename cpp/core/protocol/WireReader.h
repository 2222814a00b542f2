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
    End,                 // every value has been read
    ShortHeader,         // fewer bytes than the message header
    UnknownTag,          // a tag above the last known one
    CutShort,            // the element does not fit in what is left of the message
    WrongSize,           // a fixed-size element whose size byte is not its kind's size
    BadBool,             // a bool value byte other than 0 and 1
    NegativeLength,      // a string length below 0
    LengthPastEnd,       // a string length beyond the end of the message
    Utf32String,         // a string of mode 3, which no bridge decodes
    UnknownStringMode,   // a string mode above 3
    NegativeCount,       // a nested command's value count below 0
    TooDeep,             // a command nested deeper than QUORVEL_WIRE_MAX_NESTING_DEPTH
    CountPastEnd,        // the message ends before a nested command's last value
};

// One element, as it stands in the message. Pointers point into the message.
struct WireElement {
    size_t offset = 0;         // of the tag byte
    unsigned char tag = 0;
    size_t depth = 0;          // nesting level of the command that holds this value (root: 0)
    const unsigned char* value = nullptr;  // value bytes of a fixed-size element, bytes of a string
    size_t length = 0;         // number of bytes at value
    unsigned char mode = 0;    // strings
    uint32_t count = 0;        // nested commands: number of values that follow
    unsigned char runtime = 0;      // nested commands
    unsigned char commandType = 0;  // nested commands
};

// Where and why reading stopped.
struct WireFailure {
    WireStatus status = WireStatus::Ok;
    size_t offset = 0;         // of the element that was refused (the message's length for CountPastEnd)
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

}  // namespace QuorvelNS::Cpp::Core::Protocol
