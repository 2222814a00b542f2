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

    // Thrown exceptions must be copyable. A copy carries the message only: the log
    // members serve the constructor, and copying must neither log again nor pause.
    QuorvelCppException(const QuorvelCppException& other) noexcept;
    QuorvelCppException& operator=(const QuorvelCppException& other) noexcept;

private:
    std::ofstream logFile;
    std::stringstream dateStream;
    std::string date;
    std::stringstream dateTimeStream;
    std::string dateTime;
    char logFileName[512];
};
