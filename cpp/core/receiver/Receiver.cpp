/*
 * Turns a request buffer into response bytes by one of two routes. SendCommand first rejects
 * unusable buffers, because the code after it reads header bytes without testing that they are
 * there. It then tries the short route for a lone library load, and hands the request to the
 * general interpreter when that route returns an empty vector. A finished short-route response
 * holds at least its two headers, so it cannot be mistaken for that empty signal.
 */
#include "core/receiver/Receiver.h"

#include <climits>
#include <cstring>

#include "QuorvelCppException.h"
#include "core/definitions/CommandType.h"
#include "core/definitions/StringEncodingMode.h"
#include "core/definitions/Type.h"
#include "core/definitions/WireFormat.h"
#include "core/handler/LoadLibraryHandler.h"
#include "core/interpreter/RequestAnswer.h"

namespace QuorvelNS::Cpp::Core::Receiver {

namespace {

using Definitions::CommandType;
using Definitions::StringEncodingMode;
using Definitions::Type;

constexpr int headerLength = QUORVEL_WIRE_HEADER_LENGTH;
constexpr int stringHeaderLength = QUORVEL_WIRE_STRING_HEADER_LENGTH;

// Widening to unsigned before the shifts keeps a top byte of 0x80 or more out of a signed shift.
// The bytes 2C 01 00 00 give 300.
int32_t int32At(const unsigned char* bytes) {
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

// The common request, a LoadLibrary command whose only value is an ASCII string shorter
// than any path, answered without building a command tree. It gives the same bytes as
// Interpreter::Process: the same header, and the answer as an ASCII string. Any other
// request gets an empty result and takes the general path.
std::vector<unsigned char> answerLoneLoadLibrary(const unsigned char* message, int length) {
    const int pathLength = length - headerLength - stringHeaderLength;
    const unsigned char* element = message + headerLength;
    // The order matters: a negative pathLength ends the test before element is read, since a
    // message of just the header has no bytes there. Requiring the declared length to equal the
    // bytes left also turns away a request with further values after the string. The PATH_MAX
    // bound leaves room for the terminator.
    if (pathLength < 0 || pathLength >= PATH_MAX ||
        message[QUORVEL_WIRE_OFFSET_COMMAND_TYPE] != static_cast<unsigned char>(CommandType::LoadLibrary) ||
        element[0] != static_cast<unsigned char>(Type::String) ||
        element[1] != static_cast<unsigned char>(StringEncodingMode::ASCII) || int32At(element + 2) != pathLength) {
        return {};
    }
    char path[PATH_MAX];
    std::memcpy(path, element + stringHeaderLength, static_cast<size_t>(pathLength));
    path[pathLength] = '\0';
    const char* answer = Handler::LoadLibraryHandler::Load(path);

    const size_t answerLength = std::strlen(answer);
    std::vector<unsigned char> response(headerLength + stringHeaderLength + answerLength);
    unsigned char* out = response.data();
    Interpreter::PutAnswerHeader(out, std::span<const unsigned char>(message, static_cast<size_t>(length)));
    unsigned char* answerElement = out + headerLength;
    answerElement[0] = static_cast<unsigned char>(Type::String);
    answerElement[1] = static_cast<unsigned char>(StringEncodingMode::ASCII);
    // Least significant byte first, matching int32At: the 6 characters of "failed" are written as
    // 06 00 00 00.
    for (int shift = 0; shift < 32; shift += 8) {
        answerElement[2 + shift / 8] = static_cast<unsigned char>(answerLength >> shift);
    }
    std::memcpy(out + headerLength + stringHeaderLength, answer, answerLength);
    return response;
}

}  // namespace

Receiver::~Receiver() {}

std::vector<unsigned char> Receiver::SendCommand(unsigned char* messageByteArray, int messageByteArrayLen) {
    // A null pointer with length 0 passes this test and is rejected by the header length test
    // below.
    if (messageByteArrayLen < 0 || (messageByteArray == nullptr && messageByteArrayLen > 0)) {
        throw QuorvelCppException("Error in Receiver::SendCommand. Invalid message buffer.");
    }
    if (messageByteArrayLen < headerLength) {
        throw QuorvelCppException("Error in Receiver::SendCommand. Message shorter than its 11-byte header.");
    }
    if (auto response = answerLoneLoadLibrary(messageByteArray, messageByteArrayLen); !response.empty()) {
        return response;
    }
    return Interpreter::AnswerRequest(
        std::span<const unsigned char>(messageByteArray, static_cast<size_t>(messageByteArrayLen)));
}

std::vector<unsigned char> Receiver::HeartBeat(unsigned char*, int) {
    return {0x31, 0x30};
}

}  // namespace QuorvelNS::Cpp::Core::Receiver
