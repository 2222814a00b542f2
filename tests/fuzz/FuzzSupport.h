#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Shared by the fuzz targets, whether they run under libFuzzer or under the replay driver.
// Linking it installs a silent error sink for the whole process.
namespace QuorvelFuzz {

// Stops the process with a message; libFuzzer (or the replay driver) keeps the input.
[[noreturn]] void Fail(const std::string& what);

std::vector<unsigned char> Bytes(const uint8_t* data, size_t size);

}  // namespace QuorvelFuzz
