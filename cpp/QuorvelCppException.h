#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

// The bridge's one exception type. Constructing it appends a line to the daily error
// log "_QuorvelCppErrorLogger_<date>.txt" in the current directory and to standard error.
class QuorvelCppException : public std::runtime_error {
public:
    explicit QuorvelCppException(const std::string& message);

private:
    std::ofstream logFile;
    std::stringstream dateStream;
    std::string date;
    std::stringstream dateTimeStream;
    std::string dateTime;
    char logFileName[512];
};
