#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

// Makes the current directory one where the error log can be written, for the lifetime
// of the object; the tests otherwise run where it cannot be opened (see
// cmake/QuietLogDirectory.cmake).
class WritableLogDirectory {
public:
    WritableLogDirectory();
    ~WritableLogDirectory();

    std::vector<std::string> LogLines() const;

private:
    std::filesystem::path previous;
    TempDirectory directory;
};

// "08 0a ff" or "080AFF" to bytes.
std::vector<unsigned char> FromHex(const std::string& hex);
std::string ToHex(const std::vector<unsigned char>& bytes);

// The message of the QuorvelCppException that action throws, or "<no exception>". Other
// exceptions pass through and fail the test.
std::string ErrorOf(const std::function<void()>& action);

}  // namespace QuorvelTest
