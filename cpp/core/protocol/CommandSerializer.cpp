#include "core/protocol/CommandSerializer.h"

#include <cctype>
#include <climits>
#include <string>

#include "QuorvelCppException.h"
#include "core/definitions/Runtime.h"
#include "core/protocol/TypeSerializer.h"
#include "core/protocol/ValueWriter.h"

namespace QuorvelNS::Cpp::Core::Protocol {

using Command::Command;
using Definitions::ConnectionType;
using Definitions::Runtime;

namespace {

// Room for numbers (3 to 10 bytes each) and short strings (6 bytes and the text). The writer
// clears only what it writes, so unused room costs address space, not work; it grows when
// longer strings or nested commands need more.
constexpr size_t ExpectedBytesPerValue = 12;

// One number as "%u" reads it: blanks, an optional sign, decimal digits (an overflow gives
// the largest value); false when there are no digits.
bool ReadUnsigned(const char*& p, unsigned int& number) {
    while (std::isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
        return false;
    }
    unsigned long value = 0;
    bool overflow = false;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        overflow = overflow || value > (ULONG_MAX - digit) / 10;
        value = value * 10 + digit;
    }
    if (overflow) {
        value = ULONG_MAX;
    } else if (negative) {
        value = -value;
    }
    number = static_cast<unsigned int>(value);
    return true;
}

// The octets of dotted decimal text as "%u.%u.%u.%u" reads them: each octet is the low
// 8 bits of its number; numbers that cannot be read stay 0.
void ReadAddress(const std::string& text, unsigned char (&octets)[4]) {
    const char* p = text.c_str();
    for (int i = 0; i < 4; ++i) {
        unsigned int number = 0;
        if ((i > 0 && *p++ != '.') || !ReadUnsigned(p, number)) {
            return;
        }
        octets[i] = static_cast<unsigned char>(number);
    }
}

}  // namespace

std::vector<unsigned char> CommandSerializer::Encode(std::shared_ptr<Command> command, unsigned char runtimeVersion,
                                                     ConnectionType connectionType, ConnectionData connectionData) {
    buffer.clear();
    stack.clear();
    if (!command) {
        throw QuorvelCppException("command is empty");
    }
    WireWriter out(QUORVEL_WIRE_HEADER_LENGTH + ExpectedBytesPerValue * command->payload.size());
    unsigned char address[4] = {0, 0, 0, 0};
    ReadAddress(connectionData.IpAddress, address);
    out.Header(static_cast<unsigned char>(command->runtime), runtimeVersion, static_cast<unsigned char>(connectionType),
               address, connectionData.Port, static_cast<unsigned char>(Runtime::Cpp),
               static_cast<unsigned char>(command->commandType));
    stack.push_back({command->payload.begin(), command->payload.end()});
    return EncodeRecursively(out);
}

// Depth-first walk: each value is written when its command is on top of the stack; a
// nested command's header is followed at once by its own values. The stack keeps
// positions into the payloads, so every value costs one step and nothing is copied.
// A tree deeper than the decoders accept is refused, which also stops a command that
// reaches itself through a std::shared_ptr.
std::vector<unsigned char> CommandSerializer::EncodeRecursively(WireWriter& out) {
    while (!stack.empty()) {
        // The position is kept in locals while the values are written: the byte stores may
        // alias anything, and would make the compiler reload it from the stack every time.
        auto next = stack.back().next;
        const auto end = stack.back().end;
        std::optional<const Command*> nested;
        while (next != end && !nested) {
            nested = ValueWriter::WriteValueOrFindCommand(out, *next++);
        }
        if (!nested) {
            stack.pop_back();
            continue;
        }
        stack.back().next = next;
        if (*nested == nullptr) {
            throw QuorvelCppException(
                "Error in CommandSerializer::EncodeRecursively. Nested command is a null pointer.");
        }
        if (stack.size() > QUORVEL_WIRE_MAX_NESTING_DEPTH) {
            throw QuorvelCppException("Error in CommandSerializer::EncodeRecursively. Commands are nested more than " +
                                      std::to_string(QUORVEL_WIRE_MAX_NESTING_DEPTH) + " levels deep.");
        }
        TypeSerializer::SerializeHeader(out, **nested);
        stack.push_back({(*nested)->payload.begin(), (*nested)->payload.end()});
    }
    buffer = out.Take();
    return std::move(buffer);
}

void CommandSerializer::InsertIntoBuffer(const std::vector<unsigned char>& bytes) {
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
}

void CommandSerializer::InsertIntoBuffer(unsigned char byte) {
    buffer.push_back(byte);
}

}  // namespace QuorvelNS::Cpp::Core::Protocol
