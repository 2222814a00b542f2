#pragma once

#include <string>

// Library location utilities of the C++ bridge.

// Does nothing: its address is a code address inside this library, which
// getThisLibraryPath hands to the dynamic loader.
void emptyFunctionInCppLib();

// The directory of this library's file, ending with "/".
std::string getThisLibraryPath();

// The process's current directory, without a trailing "/".
std::string getCurrentWorkingDirectory();
