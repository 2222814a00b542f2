#include "TestSupport.h"

#include <pthread.h>
#include <unistd.h>  // mkdtemp on macOS (glibc: <stdlib.h>)

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "QuorvelCppException.h"

namespace QuorvelTest {

std::string LogFileName(int daysFromToday) {
    const std::time_t when = std::time(nullptr) + static_cast<std::time_t>(daysFromToday) * 24 * 60 * 60;
    std::tm local{};
    localtime_r(&when, &local);
    std::ostringstream name;
    name << "_QuorvelCppErrorLogger_" << std::put_time(&local, "%Y-%m-%d") << ".txt";
    return name.str();
}

TempDirectory::TempDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X in place, so the string must be writable and
    // afterwards holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    path = pattern;
}

TempDirectory::~TempDirectory() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

WritableLogDirectory::WritableLogDirectory()
    : previous(std::filesystem::current_path()), previousSink(SetQuorvelErrorSink(QuorvelDailyLogSink)) {
    std::filesystem::current_path(directory.Path());
}

WritableLogDirectory::~WritableLogDirectory() {
    // Leaves the directory before the member destructor, which runs after this body, removes it.
    std::filesystem::current_path(previous);
    SetQuorvelErrorSink(previousSink);
}

std::vector<std::string> WritableLogDirectory::LogLines() const {
    std::vector<std::string> lines;
    // A log that does not exist yet gives an empty list.
    std::ifstream log(directory.Path() / LogFileName(0));
    for (std::string line; std::getline(log, line);) {
        lines.push_back(line);
    }
    return lines;
}

namespace {

std::mutex recordedErrorsLock;
std::vector<std::string> recordedErrors;

}  // namespace

void RecordError(const std::string& message) {
    const std::lock_guard<std::mutex> hold(recordedErrorsLock);
    recordedErrors.push_back(message);
}

std::vector<std::string> RecordedErrors() {
    const std::lock_guard<std::mutex> hold(recordedErrorsLock);
    return recordedErrors;
}

void RunOnStackOf(size_t stackBytes, const std::function<void()>& action) {
    struct Run {
        const std::function<void()>& action;
        // Carries an exception from the thread back to the caller; run lives on this stack, which
        // is sound because the function joins before it returns.
        std::exception_ptr failure;
    } run{action, nullptr};
    const auto body = [](void* argument) -> void* {
        auto& run = *static_cast<Run*>(argument);
        try {
            run.action();
        } catch (...) {
            run.failure = std::current_exception();
        }
        return nullptr;
    };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    const int sized = pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_t thread;
    // A refused stack size takes the place of pthread_create's result, so no thread is started and
    // the check below throws.
    const int started = sized == 0 ? pthread_create(&thread, &attributes, body, &run) : sized;
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        throw std::runtime_error("cannot start a thread with a stack of " + std::to_string(stackBytes) + " bytes");
    }
    pthread_join(thread, nullptr);
    if (run.failure) {
        std::rethrow_exception(run.failure);
    }
}

std::vector<unsigned char> FromHex(const std::string& hex) {
    std::string digits;
    for (char c : hex) {
        if (c != ' ') digits.push_back(c);
    }
    if (digits.size() % 2 != 0) {
        throw std::invalid_argument("odd number of hex digits: " + hex);
    }
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
        // "080AFF" is read as the pairs 08, 0A, FF and gives 8, 10, 255.
        bytes.push_back(static_cast<unsigned char>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string ToHex(const std::vector<unsigned char>& bytes) {
    std::ostringstream out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // setw holds for one output only, so it is set anew for each byte; the cast prints a
        // number instead of a character.
        out << (i ? " " : "") << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(bytes[i]);
    }
    return out.str();
}

std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const QuorvelCppException& error) {
        return error.what();
    }
    return "<no exception>";
}

}  // namespace QuorvelTest
