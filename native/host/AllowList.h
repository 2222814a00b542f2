#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace QuorvelNS::Host {

// What the check of one path found: why it may not be loaded (empty when it may), and the
// file to hand the bridge for it, which is the file that was checked.
struct CheckedLoad {
    std::string refusal;
    std::string loadPath;
};

// Decides which messages may load code: every LoadLibrary and GetType command, and every
// command nested in one (the bridges carry a nested command out with the handler of the
// command that holds it), must name as its first value an absolute path whose real path is
// a file below one of the allowed directories. With no directory, nothing may load.
class AllowList {
public:
    // Resolves each directory with realpath; throws std::runtime_error for one that does not
    // resolve to a directory.
    explicit AllowList(const std::vector<std::string>& directories);

    // Empty when the message may be carried out, else why it may not. A message that does
    // not decode is refused: what cannot be read cannot be shown to load nothing.
    std::string Refusal(std::span<const unsigned char> message) const;

    // Checks one path as the path of a LoadLibrary is checked; the load path is its real path.
    CheckedLoad CheckPath(std::string_view requested) const;

    const std::vector<std::filesystem::path>& Directories() const { return directories; }

private:
    CheckedLoad checkedPath(std::string_view path) const;
    bool isBelowAllowedDirectory(const std::string& file) const;

    std::vector<std::filesystem::path> directories;
};

}  // namespace QuorvelNS::Host
