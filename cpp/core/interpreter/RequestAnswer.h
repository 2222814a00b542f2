#pragma once

#include <span>
#include <vector>

namespace QuorvelNS::Cpp::Core::Interpreter {

// What Interpreter::Process does, read from the caller's bytes in place: decodes the
// request, has it carried out and encodes the response.
std::vector<unsigned char> AnswerRequest(std::span<const unsigned char> message);

}  // namespace QuorvelNS::Cpp::Core::Interpreter
