// Runs every test in a scratch directory that holds directories named like today's and
// tomorrow's error log file. The log then cannot be opened, so constructing a
// QuorvelCppException neither writes nor pauses; tests of the log itself switch to a
// writable directory with WritableLogDirectory.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QuorvelTest::TempDirectory scratch;
    for (int day : {0, 1}) {
        std::filesystem::create_directory(scratch.Path() / QuorvelTest::LogFileName(day));
    }
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(scratch.Path());
    const int result = RUN_ALL_TESTS();
    std::filesystem::current_path(previous);
    return result;
}
