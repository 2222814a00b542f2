#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Shared by the fuzz targets, whether they run under libFuzzer or under the replay driver.
namespace QuorvelFuzz {

// Moves the process into a fresh folder where the C++ bridge's daily error log cannot be
// opened (folders take the names of today's and tomorrow's log), so that an exception
// neither writes a line nor pauses the thread for 500 ms. Only the first call does anything.
void QuietErrorLog();

// Stops the process with a message; libFuzzer (or the replay driver) keeps the input.
[[noreturn]] void Fail(const std::string& what);

std::vector<unsigned char> Bytes(const uint8_t* data, size_t size);

}  // namespace QuorvelFuzz
