#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace QuorvelNS::Native {

// The one rule by which a host and its callers read a token file, so that a file either works
// on both sides or is refused on both: the first line, without the spaces, tabs and carriage
// returns around it. A token travels as a header value, so it is printable ASCII only (a
// byte-order mark is refused, not skipped).
enum class TokenProblem { None, Unreadable, Empty, NotHeaderText };

struct TokenOfFile {
    std::string token;
    TokenProblem problem = TokenProblem::None;
    std::string readProblem;  // with Unreadable: why, as ReadFileText tells it
};

TokenOfFile TokenOfFileText(std::string_view text);

TokenOfFile ReadTokenFile(const std::filesystem::path& file);

}  // namespace QuorvelNS::Native
