#pragma once

#include <filesystem>
#include <string>

namespace QuorvelNS::Native {

// A whole file's bytes, or why they could not be read ("no such file", "not a regular file",
// or the system's reason); each caller names the file in its own words.
struct FileText {
    std::string text;
    std::string problem;

    bool Read() const { return problem.empty(); }
};

FileText ReadFileText(const std::filesystem::path& file);

}  // namespace QuorvelNS::Native
