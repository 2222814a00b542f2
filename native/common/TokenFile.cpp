#include "TokenFile.h"

#include "FileText.h"

namespace QuorvelNS::Native {

TokenOfFile TokenOfFileText(std::string_view text) {
    constexpr std::string_view blank = " \t\r";
    std::string_view line = text.substr(0, text.find('\n'));
    const auto first = line.find_first_not_of(blank);
    if (first == std::string_view::npos) {
        return {{}, TokenProblem::Empty, {}};
    }
    line = line.substr(first, line.find_last_not_of(blank) - first + 1);
    for (const char c : line) {
        if (c < 0x20 || c > 0x7e) {
            return {{}, TokenProblem::NotHeaderText, {}};
        }
    }
    return {std::string(line), TokenProblem::None, {}};
}

TokenOfFile ReadTokenFile(const std::filesystem::path& file) {
    FileText read = ReadFileText(file);
    if (!read.Read()) {
        return {{}, TokenProblem::Unreadable, std::move(read.problem)};
    }
    return TokenOfFileText(read.text);
}

}  // namespace QuorvelNS::Native
