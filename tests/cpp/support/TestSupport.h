#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "QuorvelErrorSink.h"

namespace QuorvelTest {

// "_QuorvelCppErrorLogger_<YYYY-MM-DD>.txt" for today plus the given number of days.
std::string LogFileName(int daysFromToday);

// Creates a fresh directory under the system temp directory and removes it on destruction.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& Path() const { return path; }

private:
    std::filesystem::path path;
};

// Makes a fresh directory the current one and installs the daily-log error sink, for the
// lifetime of the object, so that the real log can be watched; the test programs otherwise
// record errors (RecordedErrors).
class WritableLogDirectory {
public:
    WritableLogDirectory();
    ~WritableLogDirectory();

    const std::filesystem::path& Path() const { return directory.Path(); }
    std::vector<std::string> LogLines() const;

private:
    std::filesystem::path previous;
    TempDirectory directory;
    QuorvelErrorSink previousSink;
};

// The error sink of the C++ test programs (installed by their main): keeps every message
// in memory instead of logging it, and writes nothing.
void RecordError(const std::string& message);

// The messages recorded so far, oldest first.
std::vector<std::string> RecordedErrors();

// Runs action on a new thread whose stack holds stackBytes, and waits for it; an exception
// that action throws is thrown again here.
void RunOnStackOf(size_t stackBytes, const std::function<void()>& action);

// "08 0a ff" or "080AFF" to bytes.
std::vector<unsigned char> FromHex(const std::string& hex);
std::string ToHex(const std::vector<unsigned char>& bytes);

// The message of the QuorvelCppException that action throws, or "<no exception>". Other
// exceptions pass through and fail the test.
std::string ErrorOf(const std::function<void()>& action);

}  // namespace QuorvelTest
