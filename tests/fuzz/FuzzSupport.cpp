#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace QuorvelFuzz {

namespace {

std::string LogFileName(int daysFromToday) {
    std::time_t when = std::time(nullptr) + static_cast<std::time_t>(daysFromToday) * 24 * 60 * 60;
    std::tm local{};
    localtime_r(&when, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return std::string("_QuorvelCppErrorLogger_") + date + ".txt";
}

std::filesystem::path quietFolder;

void RemoveQuietFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(quietFolder, ignored);
}

}  // namespace

void QuietErrorLog() {
    if (!quietFolder.empty()) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        Fail("cannot create a folder for the error log");
    }
    quietFolder = pattern;
    std::filesystem::create_directory(quietFolder / LogFileName(0));
    std::filesystem::create_directory(quietFolder / LogFileName(1));
    std::filesystem::current_path(quietFolder);
    std::atexit(RemoveQuietFolder);
}

void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what.c_str());
    std::abort();
}

std::vector<unsigned char> Bytes(const uint8_t* data, size_t size) {
    return std::vector<unsigned char>(data, data + size);
}

}  // namespace QuorvelFuzz
