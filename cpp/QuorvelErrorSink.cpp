#include "QuorvelErrorSink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

std::atomic<QuorvelErrorSink> installedSink{QuorvelDailyLogSink};

// Opens the day's log for appending, or gives -1. Never follows a symbolic link and never
// waits: a FIFO without a reader fails at once, and anything but a regular file is refused.
int openLogFile(const char* name) {
    const int file = open(name, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (file < 0) {
        return -1;
    }
    struct stat status {};
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(file);
        return -1;
    }
    return file;
}

// A failed write is ignored, as the rest of the entry's fate is: logging is best effort.
void writeAll(int file, const std::string& text) {
    const char* next = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t written = write(file, next, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        next += written;
        left -= static_cast<size_t>(written);
    }
}

}  // namespace

void QuorvelDailyLogSink(const std::string& message) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);

    std::ostringstream date;
    date << std::put_time(&local, "%Y-%m-%d");
    std::ostringstream dateTime;
    dateTime << std::put_time(&local, "%Y-%m-%d %X");
    char logFileName[512];
    std::snprintf(logFileName, sizeof logFileName, "_QuorvelCppErrorLogger_%s.txt", date.str().c_str());

    const int logFile = openLogFile(logFileName);
    if (logFile < 0) {
        return;
    }
    std::ostringstream entry;
    entry << dateTime.str() << '\t' << "Thread ID: " << std::this_thread::get_id() << '\t' << message << '\n';
    writeAll(logFile, entry.str());
    std::cerr << entry.str() << std::flush;

    // Deliberate: throttles a caller that fails in a loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    close(logFile);
}

QuorvelErrorSink SetQuorvelErrorSink(QuorvelErrorSink sink) {
    return installedSink.exchange(sink != nullptr ? sink : QuorvelDailyLogSink);
}

void ReportToQuorvelErrorSink(const std::string& message) {
    installedSink.load()(message);
}
