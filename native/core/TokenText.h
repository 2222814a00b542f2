#pragma once

#include <string>
#include <string_view>

namespace QuorvelNS::Native {

// The one rule by which a host and its callers read a token file, so that a file either works
// on both sides or is refused on both: the first line, without the spaces, tabs and carriage
// returns around it. A token travels as a header value, so it is printable ASCII only (a
// byte-order mark is refused, not skipped).
enum class TokenProblem { None, Empty, NotHeaderText };

struct TokenOfFile {
    std::string token;
    TokenProblem problem = TokenProblem::None;
};

inline TokenOfFile TokenOfFileText(std::string_view text) {
    constexpr std::string_view blank = " \t\r";
    std::string_view line = text.substr(0, text.find('\n'));
    const auto first = line.find_first_not_of(blank);
    if (first == std::string_view::npos) {
        return {{}, TokenProblem::Empty};
    }
    line = line.substr(first, line.find_last_not_of(blank) - first + 1);
    for (const char c : line) {
        if (c < 0x20 || c > 0x7e) {
            return {{}, TokenProblem::NotHeaderText};
        }
    }
    return {std::string(line), TokenProblem::None};
}

}  // namespace QuorvelNS::Native
