#include "QuorvelCppException.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <thread>

QuorvelCppException::QuorvelCppException(const std::string& message)
    : std::runtime_error(message), logFileName{} {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);

    dateStream << std::put_time(&local, "%Y-%m-%d");
    date = dateStream.str();
    dateTimeStream << std::put_time(&local, "%Y-%m-%d %X");
    dateTime = dateTimeStream.str();

    std::snprintf(logFileName, sizeof logFileName, "_QuorvelCppErrorLogger_%s.txt", date.c_str());
    logFile.open(logFileName, std::ios::out | std::ios::app);
    if (!logFile.good()) {
        return;  // logging is best effort: no file means no entry, no stderr line, no pause
    }

    std::ostringstream entry;
    entry << dateTime << '\t' << "Thread ID: " << std::this_thread::get_id() << '\t' << message << '\n';
    logFile << entry.str() << std::flush;
    std::cerr << entry.str() << std::flush;

    // Deliberate: throttles a caller that fails in a loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    logFile.close();
}

QuorvelCppException::QuorvelCppException(const QuorvelCppException& other) noexcept
    : std::runtime_error(other), logFileName{} {}

QuorvelCppException& QuorvelCppException::operator=(const QuorvelCppException& other) noexcept {
    std::runtime_error::operator=(other);
    return *this;
}
