#pragma once

#include <span>
#include <vector>

#include "core/definitions/CommandType.h"
#include "core/definitions/Runtime.h"
#include "core/definitions/WireFormat.h"
#include "core/protocol/WireWriter.h"

namespace QuorvelNS::Cpp::Core::Interpreter {

// What Interpreter::Process does, read from the caller's bytes in place: decodes the
// request, has it carried out and encodes the response.
std::vector<unsigned char> AnswerRequest(std::span<const unsigned char> message);

// The header of the answer to `request` (at least a header long), at out: a Value command
// from the C++ runtime that carries the request's writer mark as its runtime version, repeats
// its connection type and has an all-zero address and port. Its one value follows.
inline void PutAnswerHeader(unsigned char* out, std::span<const unsigned char> request) {
    const unsigned char noAddress[4] = {0, 0, 0, 0};
    Protocol::WireWriter::PutHeader(out, static_cast<unsigned char>(Definitions::Runtime::Cpp),
                                    request[QUORVEL_WIRE_OFFSET_WRITER_MARK],
                                    request[QUORVEL_WIRE_OFFSET_CONNECTION_TYPE], noAddress, 0,
                                    static_cast<unsigned char>(Definitions::Runtime::Cpp),
                                    static_cast<unsigned char>(Definitions::CommandType::Value));
}

}  // namespace QuorvelNS::Cpp::Core::Interpreter
