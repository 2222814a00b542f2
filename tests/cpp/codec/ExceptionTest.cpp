/*
 * Checks what constructing a QuorvelCppException does besides carrying a message: the message is
 * reported to the installed error sink. The daily log sink writes a line to a dated file and to
 * standard error and then pauses for at least 500 ms, so the elapsed time tells whether a line was
 * logged. The tests take a log directory, capture standard error, construct exceptions and then
 * compare what was written. When the log file cannot be used, the exception must still be
 * constructed, quietly and without the pause.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <type_traits>

#include "QuorvelCppException.h"
#include "QuorvelErrorSink.h"
#include "TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// A thread id gives its text through stream insertion, so the expected field is produced that way.
std::string ThreadId() {
    std::ostringstream id;
    id << std::this_thread::get_id();
    return id.str();
}

// Splits a log line at its tabs.
std::vector<std::string> Fields(const std::string& line) {
    // Empty fields between tabs are kept, but a tab at the very end adds none: "a\t" gives one
    // field.
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) {
        fields.push_back(field);
    }
    return fields;
}

TEST(QuorvelCppExceptionTest, IsARuntimeErrorCarryingItsMessage) {
    static_assert(std::is_base_of_v<std::runtime_error, QuorvelCppException>);
    EXPECT_EQ(QuorvelTest::ErrorOf([] { throw QuorvelCppException("Handler not found"); }), "Handler not found");
}

TEST(QuorvelCppExceptionTest, ReportsEachMessageToTheInstalledSinkOnly) {
    QuorvelTest::WritableLogDirectory logDirectory;
    // The setter returns the sink it replaces, which is how this test reads the current one.
    const QuorvelErrorSink daily = SetQuorvelErrorSink(QuorvelTest::RecordError);
    EXPECT_EQ(daily, QuorvelDailyLogSink);
    // Records may already exist from earlier errors, so the test counts from here instead of
    // expecting exactly one.
    const size_t before = QuorvelTest::RecordedErrors().size();

    testing::internal::CaptureStderr();
    const auto start = Clock::now();
    QuorvelCppException error("recorded, not logged");
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The pause belongs to the daily log, not to the exception itself.
    EXPECT_LT(elapsed, std::chrono::milliseconds(500));

    const auto recorded = QuorvelTest::RecordedErrors();
    ASSERT_EQ(recorded.size(), before + 1);
    EXPECT_EQ(recorded.back(), "recorded, not logged");
    EXPECT_FALSE(std::filesystem::exists(logDirectory.Path() / QuorvelTest::LogFileName(0)));

    // Null puts the daily log back.
    EXPECT_EQ(SetQuorvelErrorSink(nullptr), QuorvelTest::RecordError);
    // The returned sink shows that null selected the daily log and did not switch reporting off.
    EXPECT_EQ(SetQuorvelErrorSink(QuorvelTest::RecordError), QuorvelDailyLogSink);
}

// What stands in the current directory under the names of today's and tomorrow's log.
enum class LogStandIn { Directory, Fifo, SymbolicLink, UnwritableFolder };

TEST(QuorvelCppExceptionTest, ALogThatIsNotAWritableRegularFileGetsNothingAndNoPause) {
    for (auto standIn :
         {LogStandIn::Directory, LogStandIn::Fifo, LogStandIn::SymbolicLink, LogStandIn::UnwritableFolder}) {
        SCOPED_TRACE(static_cast<int>(standIn));
        QuorvelTest::WritableLogDirectory logDirectory;
        const auto target = logDirectory.Path() / "target.txt";
        std::ofstream(target).close();
        // Tomorrow's name is blocked too: if midnight passed before the exception was logged, the
        // sink would otherwise create a regular file and pause.
        for (int day : {0, 1}) {
            const auto name = logDirectory.Path() / QuorvelTest::LogFileName(day);
            switch (standIn) {
                case LogStandIn::Directory: std::filesystem::create_directory(name); break;
                case LogStandIn::Fifo: ASSERT_EQ(mkfifo(name.c_str(), 0600), 0); break;
                case LogStandIn::SymbolicLink: std::filesystem::create_symlink(target, name); break;
                case LogStandIn::UnwritableFolder: break;
            }
        }
        if (standIn == LogStandIn::UnwritableFolder) {
            // Root may write anywhere: a current folder that no longer exists stands in for
            // one it may not write to.
            const auto gone = logDirectory.Path() / "gone";
            std::filesystem::create_directory(gone);
            // The folder has to be entered before it is removed; after that, no file can be
            // created in the current directory.
            std::filesystem::current_path(gone);
            std::filesystem::remove(gone);
        }

        testing::internal::CaptureStderr();
        const auto start = Clock::now();
        // A log that blocked (a FIFO opened for writing waits for a reader) would hang here
        // for good: construct on another thread and give up after a while.
        auto constructed =
            std::async(std::launch::async, [] { return std::string(QuorvelCppException("no log here").what()); });
        // Five seconds is only the point of giving up on a blocked constructor. The real time
        // limit is checked further down.
        const bool returned = constructed.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        // Release a blocked writer (it then writes to this reader) so that the test can end.
        const int reader = returned ? -1 : open(QuorvelTest::LogFileName(0).c_str(), O_RDONLY | O_NONBLOCK);
        // Waits for the constructor to finish, so it has to come after the reader was opened;
        // otherwise a blocked writer would never return.
        const std::string message = constructed.get();
        // Closed only once the writer is done, since writing to a FIFO without a reader raises
        // SIGPIPE.
        if (reader >= 0) close(reader);
        const auto elapsed = Clock::now() - start;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // Asserted only after the writer was released: leaving the test earlier would hang in the
        // future's destructor, which waits for the thread started by std::async.
        ASSERT_TRUE(returned) << "constructing the exception blocked on the log";
        EXPECT_LT(elapsed, std::chrono::milliseconds(500));
        EXPECT_EQ(message, "no log here");
        // The target was created empty, so any byte in it came through the link.
        EXPECT_EQ(std::filesystem::file_size(target), 0u) << "a symbolic link was followed";
    }
}

TEST(QuorvelCppExceptionTest, LogsATabSeparatedLineToFileAndStandardErrorThenPauses) {
    QuorvelTest::WritableLogDirectory logDirectory;
    testing::internal::CaptureStderr();
    const auto start = Clock::now();
    QuorvelCppException error("Handler not found");
    const auto elapsed = Clock::now() - start;
    const std::string stderrText = testing::internal::GetCapturedStderr();

    EXPECT_GE(elapsed, std::chrono::milliseconds(500));
    const auto lines = logDirectory.LogLines();
    ASSERT_EQ(lines.size(), 1u);
    // Standard error gets the very line that goes to the file.
    EXPECT_EQ(stderrText, lines[0] + "\n");
    const auto fields = Fields(lines[0]);
    ASSERT_EQ(fields.size(), 3u);
    // "%Y-%m-%d %X" in the default locale: 2026-01-31 23:59:58
    EXPECT_EQ(fields[0].size(), 19u);
    // The log file's name carries the date as ten characters from offset 23, and the line must
    // begin with that same date.
    EXPECT_EQ(fields[0].substr(0, 10), QuorvelTest::LogFileName(0).substr(23, 10));
    // The ten characters of the date put the space at index 10; two digits for the hour then put
    // the first colon at 13.
    EXPECT_EQ(fields[0][10], ' ');
    EXPECT_EQ(fields[0][13], ':');
    EXPECT_EQ(fields[1], "Thread ID: " + ThreadId());
    EXPECT_EQ(fields[2], "Handler not found");
}

TEST(QuorvelCppExceptionTest, AppendsInOrderAndKeepsTabsAndNewlinesOfTheMessage) {
    QuorvelTest::WritableLogDirectory logDirectory;
    testing::internal::CaptureStderr();
    QuorvelCppException first("first");
    QuorvelCppException second("a\tb\nc");
    testing::internal::GetCapturedStderr();

    const auto lines = logDirectory.LogLines();
    // Two exceptions give three lines, because the newline inside the second message is written as
    // it is.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Fields(lines[0]).back(), "first");
    // Time, thread, "a" and "b": the tab inside the message looks like one more separator, so a
    // reader of the log has to join the fields after the second.
    EXPECT_EQ(Fields(lines[1]).size(), 4u);
    EXPECT_EQ(Fields(lines[1])[2] + "\t" + Fields(lines[1])[3], "a\tb");
    // The continuation line has neither time nor thread in front.
    EXPECT_EQ(lines[2], "c");
}

TEST(QuorvelCppExceptionTest, CopiesCarryTheMessageWithoutLoggingAgain) {
    QuorvelTest::WritableLogDirectory logDirectory;
    testing::internal::CaptureStderr();
    QuorvelCppException original("once");
    QuorvelCppException copy(original);
    QuorvelCppException assigned("twice");
    // Replaces the text of `assigned`, but its line "twice" is already in the log.
    assigned = original;
    testing::internal::GetCapturedStderr();

    EXPECT_STREQ(copy.what(), "once");
    EXPECT_STREQ(assigned.what(), "once");
    // One line for each of the two constructions from a message; the copy and the assignment would
    // have made it four.
    EXPECT_EQ(logDirectory.LogLines().size(), 2u);
}

}  // namespace
