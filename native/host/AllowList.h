#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "LoadCopies.h"

namespace QuorvelNS::Host {

// A path checked for loading.
struct CheckedLoad {
    std::string refusal;   // empty when allowed, else why not ("its path lies outside ...")
    std::string loadPath;  // when allowed: the private copy to hand to a bridge instead
};

// A message checked for loading.
struct CheckedMessage {
    std::string refusal;                  // empty when allowed, else the whole refusal text
    std::vector<unsigned char> rewritten;  // every checked path replaced by its copy; empty: none named
    std::vector<std::pair<std::string, std::string>> paths;  // (path the caller named, path handed on)

    // What to hand to the bridge: the rewritten message, or the original when it names no path.
    std::span<const unsigned char> ToCarryOut(std::span<const unsigned char> original) const {
        return rewritten.empty() ? original : std::span<const unsigned char>(rewritten);
    }
};

// Decides which messages may load code: every LoadLibrary and GetType command, and every
// command nested in one (the bridges carry a nested command out with the handler of the
// command that holds it), must name as its first value an absolute path to a regular file
// below one of the allowed directories. With no directory, nothing may load.
//
// The host opens the named file once, checks where that open file really lies, and hands
// the bridges its private copy (LoadCopies) in place of the caller's path: no name is looked
// up again between the check and the load, so neither a link swapped meanwhile nor a name
// the loader expands ($ORIGIN, $LIB, $PLATFORM) can make a bridge load something else.
//
// A path that passed is remembered with its file's identity (device, inode, size, modification
// and change times): named again while it still leads to that unchanged file, it gets the same
// copy, the bytes that were checked, for one stat instead of an open, a readlink and a close.
// Any change to the file or to where the path leads sends it through the whole check again.
class AllowList {
public:
    // Resolves each directory with realpath; throws std::runtime_error for one that does not
    // resolve to a directory.
    AllowList(const std::vector<std::string>& directories, LoadCopies& copies);

    // A path a bridge would load, e.g. a plug-in named outside the message.
    CheckedLoad CheckPath(std::string_view requested) const;

    // A message that does not decode is refused: what cannot be read cannot be shown to load
    // nothing.
    CheckedMessage CheckMessage(std::span<const unsigned char> message) const;

    // The copy to load for a --preload file, which the operator named and is trusted without
    // the allow-list; the same copy a later LoadLibrary of that file gets, so it is loaded
    // once. Throws std::runtime_error when the file cannot be opened or copied.
    std::string PreloadPath(const std::string& path) const;

    const std::vector<std::filesystem::path>& Directories() const { return directories; }

private:
    struct Passed {
        struct stat identity;
        std::string loadPath;
    };

    bool isBelowAllowedDirectory(std::string_view file) const;
    CheckedLoad check(const std::string& requested) const;
    std::string passedBefore(const std::string& requested) const;
    void remember(const std::string& requested, const struct stat& identity, const std::string& loadPath) const;

    std::vector<std::filesystem::path> directories;
    LoadCopies& copies;
    mutable std::shared_mutex passedLock;
    mutable std::unordered_map<std::string, Passed> passed;  // path as named -> its file and copy
};

}  // namespace QuorvelNS::Host
