#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace QuorvelNS::Host {

// The files the host hands to its bridges to load: copies, made from a descriptor the host
// opened and checked, in a folder of its own (mode 0700) that nobody else can write. Whatever
// a bridge or Go's plug-in loader does with the path afterwards (expand it, resolve it
// again), it reaches exactly the bytes that were checked.
//
// One copy per file identity (device, inode, size, modification and change times), made the
// first time the file is seen and reused afterwards, so a library is loaded once however
// often it is named, and a changed file gets a copy of its own.
class LoadCopies {
public:
    // Makes a fresh folder quorvel-host-XXXXXX in `parent`. Throws std::runtime_error when it
    // cannot, or when the file system there does not allow code to be mapped (noexec).
    explicit LoadCopies(const std::string& parent);
    // Removes the folder and its copies; libraries already loaded stay mapped.
    ~LoadCopies();
    LoadCopies(const LoadCopies&) = delete;
    LoadCopies& operator=(const LoadCopies&) = delete;

    struct Copy {
        std::string path;   // empty when it failed
        std::string error;  // why it failed
    };
    // The copy of the regular file open at `descriptor` (its fstat in `status`), named `name`
    // (a file name, no slash) in a folder of its own.
    Copy Of(int descriptor, const struct stat& status, std::string_view name);

    const std::filesystem::path& Directory() const { return directory; }

private:
    Copy make(int descriptor, const struct stat& status, std::string_view name, const std::string& key);

    std::filesystem::path directory;
    std::shared_mutex lock;
    std::unordered_map<std::string, std::string> copies;  // identity key -> path of its copy
};

}  // namespace QuorvelNS::Host
