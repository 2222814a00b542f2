#pragma once

#include <vector>

// Shows the exact bytes that Interpreter::Execute exchanges with the native core: wraps the
// transmitter's exported function pointers with recording ones. Install after
// Transmitter::Initialize; single-threaded use only.
namespace WireTap {

void Install();
// The last request handed to the native core and the response read back (empty when the
// core answered with an error code).
const std::vector<unsigned char>& LastRequest();
const std::vector<unsigned char>& LastResponse();

}  // namespace WireTap
