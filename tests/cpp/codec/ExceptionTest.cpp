#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "QuorvelCppException.h"
#include "TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string ThreadId() {
    std::ostringstream id;
    id << std::this_thread::get_id();
    return id.str();
}

// Splits a log line at its tabs.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) {
        fields.push_back(field);
    }
    return fields;
}

TEST(QuorvelCppExceptionTest, IsARuntimeErrorCarryingItsMessage) {
    try {
        throw QuorvelCppException("Handler not found");
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Handler not found");
    }
}

TEST(QuorvelCppExceptionTest, UnopenableLogWritesNothingAndDoesNotPause) {
    testing::internal::CaptureStderr();
    const auto start = Clock::now();
    QuorvelCppException error("no log here");
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_LT(elapsed, std::chrono::milliseconds(500));
    EXPECT_STREQ(error.what(), "no log here");
    EXPECT_TRUE(std::filesystem::is_directory(QuorvelTest::LogFileName(0)));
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
    EXPECT_EQ(stderrText, lines[0] + "\n");
    const auto fields = Fields(lines[0]);
    ASSERT_EQ(fields.size(), 3u);
    // "%Y-%m-%d %X" in the default locale: 2026-01-31 23:59:58
    EXPECT_EQ(fields[0].size(), 19u);
    EXPECT_EQ(fields[0].substr(0, 10), QuorvelTest::LogFileName(0).substr(23, 10));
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
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Fields(lines[0]).back(), "first");
    EXPECT_EQ(Fields(lines[1]).size(), 4u);
    EXPECT_EQ(Fields(lines[1])[2] + "\t" + Fields(lines[1])[3], "a\tb");
    EXPECT_EQ(lines[2], "c");
}

TEST(QuorvelCppExceptionTest, CopiesCarryTheMessageWithoutLoggingAgain) {
    QuorvelTest::WritableLogDirectory logDirectory;
    testing::internal::CaptureStderr();
    QuorvelCppException original("once");
    QuorvelCppException copy(original);
    QuorvelCppException assigned("twice");
    assigned = original;
    testing::internal::GetCapturedStderr();

    EXPECT_STREQ(copy.what(), "once");
    EXPECT_STREQ(assigned.what(), "once");
    EXPECT_EQ(logDirectory.LogLines().size(), 2u);
}

}  // namespace
