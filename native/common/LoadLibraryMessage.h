#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace QuorvelNS::Native {

// What the C++ bridge answers a LoadLibrary request whose library it opened (else "failed").
inline constexpr std::string_view libraryLoadedAnswer = "Successfully loaded library";

// A LoadLibrary request of `path` (an ASCII string argument) to the bridge of `runtime`, in memory.
std::vector<unsigned char> LoadLibraryRequest(unsigned char runtime, const std::string& path);

// Whether a LoadLibrary response says the library was loaded: the C++ bridge's text above, or
// the Go bridge's true.
bool AnswersLibraryLoaded(std::span<const unsigned char> response);

}  // namespace QuorvelNS::Native
