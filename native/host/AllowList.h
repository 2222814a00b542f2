#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace QuorvelNS::Host {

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

    const std::vector<std::filesystem::path>& Directories() const { return directories; }

private:
    std::string pathRefusal(std::span<const unsigned char> path) const;
    bool isBelowAllowedDirectory(const std::string& file) const;

    std::vector<std::filesystem::path> directories;
};

}  // namespace QuorvelNS::Host
