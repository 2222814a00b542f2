#include "core/protocol/WireReader.h"

namespace QuorvelNS::Cpp::Core::Protocol {

WireReader::WireReader(std::span<const unsigned char> message) : message(message) {}

WireStatus WireReader::CheckHeader() {
    return message.size() < QUORVEL_WIRE_HEADER_LENGTH ? Fail(WireStatus::ShortHeader, message.size()) : WireStatus::Ok;
}

uint32_t WireReader::LittleEndian32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16 |
           static_cast<uint32_t>(bytes[3]) << 24;
}

uint64_t WireReader::LittleEndian64(const unsigned char* bytes) {
    return static_cast<uint64_t>(LittleEndian32(bytes)) | static_cast<uint64_t>(LittleEndian32(bytes + 4)) << 32;
}

WireStatus WireReader::Fail(WireStatus status, size_t offset) {
    failure.status = status;
    failure.offset = offset;
    return status;
}

WireStatus WireReader::Next(WireElement& element) {
    if (failure.status != WireStatus::Ok) {
        return failure.status;
    }
    if (CheckHeader() != WireStatus::Ok) {
        return failure.status;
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

WireStatus WireReader::ReadCommand(WireElement& element) {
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

WireStatus WireReader::ReadString(WireElement& element) {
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
WireStatus WireReader::ReadFixedSize(WireElement& element) {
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
