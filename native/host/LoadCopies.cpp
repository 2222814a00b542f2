/*
 * Copies files from open descriptors into a temporary folder and remembers each finished copy by
 * the identity of its source. Of looks the identity up under a shared lock and, on a miss, again
 * under an exclusive one, which it holds while make copies. make writes to a partial file and
 * renames it only once the content is complete and the source unchanged. Failures come back as
 * text in Copy and are not remembered, so a later call tries again.
 */
#include "LoadCopies.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace QuorvelNS::Host {

namespace {

// Reads errno, so it has to come right after the call that failed.
std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Also serves as a folder name, so it holds only hex digits, decimal digits, dashes and dots. Size
// 4096 becomes "1000"; 5 ns is padded to "000000005". At most 104 characters result, within the
// buffer.
std::string identityKey(const struct stat& status) {
    char key[160];
    std::snprintf(key, sizeof key, "%llx-%llx-%llx-%llx.%09ld-%llx.%09ld",
                  static_cast<unsigned long long>(status.st_dev),
                  static_cast<unsigned long long>(status.st_ino), static_cast<unsigned long long>(status.st_size),
                  static_cast<unsigned long long>(status.st_mtim.tv_sec), status.st_mtim.tv_nsec,
                  static_cast<unsigned long long>(status.st_ctim.tv_sec), status.st_ctim.tv_nsec);
    return key;
}

// Device and inode are left out because both states come from the same open descriptor.
bool sameVersion(const struct stat& before, const struct stat& after) {
    return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec && before.st_ctim.tv_sec == after.st_ctim.tv_sec &&
           before.st_ctim.tv_nsec == after.st_ctim.tv_nsec;
}

// Copies from the descriptor's start with pread, so its offset does not matter.
std::string copyContent(int from, int to) {
    std::vector<char> buffer(64 * 1024);
    off_t offset = 0;
    for (;;) {
        const ssize_t read = pread(from, buffer.data(), buffer.size(), offset);
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read < 0) {
            return systemError("cannot read it");
        }
        if (read == 0) {
            return {};
        }
        // write may take only part of the buffer, so this goes on from where it stopped; an
        // interrupted write adds 0 and is repeated.
        for (ssize_t written = 0; written < read;) {
            const ssize_t now = write(to, buffer.data() + written, static_cast<size_t>(read - written));
            if (now < 0 && errno != EINTR) {
                return systemError("cannot write its copy");
            }
            written += now > 0 ? now : 0;
        }
        offset += read;
    }
}

}  // namespace

LoadCopies::LoadCopies(const std::string& parent) {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::canonical(parent, error);
    if (error) {
        throw std::runtime_error("--load-copies " + parent + " is not a directory");
    }
    // mkdtemp replaces the X's in this string in place, so afterwards it holds the real path.
    std::string folder = (base / "quorvel-host-XXXXXX").string();
    // The loader would expand a '$' in the path it is given.
    if (folder.find('$') != std::string::npos) {
        throw std::runtime_error("--load-copies " + parent + ": its path holds a '$'");
    }
    if (mkdtemp(folder.data()) == nullptr) {
        throw std::runtime_error(systemError("--load-copies " + parent + ": cannot make a folder there"));
    }
    directory = folder;
    struct statvfs fileSystem {};
    if (statvfs(folder.c_str(), &fileSystem) != 0 || (fileSystem.f_flag & ST_NOEXEC) != 0) {
        // A constructor that throws gets no destructor call, so the new folder is removed here.
        std::filesystem::remove(directory, error);
        throw std::runtime_error("--load-copies " + parent + ": its file system does not allow loading code (noexec)");
    }
}

LoadCopies::~LoadCopies() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

LoadCopies::Copy LoadCopies::Of(int descriptor, const struct stat& status, std::string_view name) {
    const std::string key = identityKey(status);
    {
        const std::shared_lock<std::shared_mutex> reading(lock);
        if (const auto found = copies.find(key); found != copies.end()) {
            return {found->second, {}};
        }
    }
    // First sight: one copy at a time, so that two calls for a new file make it once.
    const std::unique_lock<std::shared_mutex> writing(lock);
    // Another call may have made the copy between the release of the shared lock and this one. The
    // path found keeps the name under which the file was first seen, whatever `name` is now.
    if (const auto found = copies.find(key); found != copies.end()) {
        return {found->second, {}};
    }
    Copy made = make(descriptor, status, name, key);
    if (!made.path.empty()) {
        copies.emplace(key, made.path);
    }
    return made;
}

// Needs `lock` held exclusively, since attempts for one key share the name ".partial".
// `descriptor` stays open and belongs to the caller.
LoadCopies::Copy LoadCopies::make(int descriptor, const struct stat& status, std::string_view name,
                                  const std::string& key) {
    // Each copy in a folder of its own keeps the file's name, which shows in the host's maps.
    const std::filesystem::path folder = directory / key;
    // An attempt that failed leaves its folder behind, so an existing one is no error.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return {{}, systemError("cannot make a folder for its copy")};
    }
    const std::filesystem::path partial = folder / ".partial";
    unlink(partial.c_str());  // left by an earlier attempt that failed
    const int copy = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0500);
    if (copy < 0) {
        return {{}, systemError("cannot make its copy")};
    }
    std::string error = copyContent(descriptor, copy);
    struct stat after {};
    // Checked after the last read, so that a write to the source during the copy cannot leave a
    // mix of old and new bytes under the old key.
    if (error.empty() && (fstat(descriptor, &after) != 0 || !sameVersion(status, after))) {
        error = "it changed while it was copied";
    }
    // Some file systems report a failed write only on close; an earlier error takes precedence.
    if (close(copy) != 0 && error.empty()) {
        error = systemError("cannot write its copy");
    }
    const std::filesystem::path final = folder / std::string(name);
    // Renaming within one folder is atomic, so the final name never shows a half-written file.
    if (error.empty() && rename(partial.c_str(), final.c_str()) != 0) {
        error = systemError("cannot name its copy");
    }
    if (!error.empty()) {
        unlink(partial.c_str());
        return {{}, error};
    }
    return {final.string(), {}};
}

}  // namespace QuorvelNS::Host
