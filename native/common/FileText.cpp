#include "FileText.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace QuorvelNS::Native {

FileText ReadFileText(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return {{}, std::filesystem::exists(file, error) ? "not a regular file" : "no such file"};
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {{}, std::strerror(errno)};
    }
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return {{}, "read error"};
    }
    return {std::move(text), {}};
}

}  // namespace QuorvelNS::Native
