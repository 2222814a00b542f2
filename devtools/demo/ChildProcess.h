#pragma once

#include <string>
#include <vector>

struct ProcessResult {
    int exitCode;        // 128 + signal number when the program was killed
    std::string output;  // everything it wrote to standard output
};

// Runs a program directly (no shell; arguments[0] is its path) and waits for it. Its
// standard error goes to ours.
ProcessResult RunProcess(const std::vector<std::string>& arguments);
