#pragma once

#include <stdexcept>
#include <string>

// The bridge's one exception type. Constructing it reports the message to the error sink
// in force (QuorvelErrorSink.h): by default a line in the daily error log
// "_QuorvelCppErrorLogger_<date>.txt" in the current directory and on standard error.
// Copies carry the message only and report nothing.
class QuorvelCppException : public std::runtime_error {
public:
    explicit QuorvelCppException(const std::string& message);
};
