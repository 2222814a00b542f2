/*
 * Decides which library paths a request may have loaded, and replaces each accepted path with that
 * of a copy of the checked file. CheckMessage walks the encoded message and hands each path it
 * finds to CheckPath, which tests the path's form, looks among the paths that passed before, and
 * otherwise opens the file and checks where it really lies. Refusals travel back as text, while
 * the constructor and PreloadPath throw. The allowed directories are resolved at construction; the
 * remembered paths are shared between threads under a reader-writer lock.
 */
#include "AllowList.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "core/protocol/WireReader.h"

namespace QuorvelNS::Host {

namespace {

using Cpp::Core::Protocol::WireElement;
using Cpp::Core::Protocol::WireReader;
using Cpp::Core::Protocol::WireStatus;

bool loadsCode(unsigned char commandType) {
    return commandType == QUORVEL_WIRE_COMMAND_LOAD_LIBRARY || commandType == QUORVEL_WIRE_COMMAND_GET_TYPE;
}

std::string commandName(unsigned char commandType) {
    const char* name = QuorvelWireCommandTypeName(commandType);
    return name != nullptr ? name : "command type " + std::to_string(commandType);
}

// Empty when the path does not resolve.
std::string realPath(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, hence the free as deleter.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    return resolved != nullptr ? std::string(resolved.get()) : std::string();
}

// Decodes each character to its code point, because the bit patterns alone would let through
// overlong forms, surrogates and values above 0x10FFFF.
bool isValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80           ? 1
                              : (lead >> 5) == 0x6  ? 2
                              : (lead >> 4) == 0xE  ? 3
                              : (lead >> 3) == 0x1E ? 4
                                                    : 0;
        if (length == 0 || text.size() - i < length) {
            return false;
        }
        // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three
        // and 0x07 for four.
        uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next >> 6) != 0x2) {
                return false;
            }
            point = point << 6 | (next & 0x3F);
        }
        // Indexed by sequence length: the smallest code point that needs that many bytes. The
        // bytes C0 AF decode to 0x2F, a slash, which is below 0x80 and so refused as overlong.
        static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Compares whole names: for /proc it accepts /proc and /proc/self, but not /process.
bool isAtOrBelow(std::string_view path, std::string_view directory) {
    return path.starts_with(directory) && (path.size() == directory.size() || path[directory.size()] == '/');
}

// Only paths in plain form are taken: one name means one file to the host, the loader and
// the operator reading the log. '..' is taken, as the kernel resolves it in the host's one
// open and the location is checked on what that open found.
std::string formRefusal(std::string_view path) {
    // The path is later passed on through c_str(), which would end at a zero byte, so the file
    // opened would not be the one named.
    if (path.find('\0') != std::string_view::npos) {
        return "holds a zero byte";
    }
    // A bare name would be searched by the loader in places the host does not look.
    if (path.empty() || path.front() != '/') {
        return "is not absolute";
    }
    // PATH_MAX counts the terminating NUL, so the longest path taken has PATH_MAX - 1 bytes.
    if (path.size() >= PATH_MAX) {
        return "is longer than PATH_MAX";
    }
    if (!isValidUtf8(path)) {
        return "is not valid UTF-8";
    }
    // dlopen expands $ORIGIN, $LIB and $PLATFORM (and ${...}) in the name it is given.
    if (path.find('$') != std::string_view::npos) {
        return "holds a '$', which the loader would expand";
    }
    if (path.find("//") != std::string_view::npos) {
        return "holds a double slash";
    }
    if (path.back() == '/') {
        return "ends with a slash";
    }
    if (path.find("/./") != std::string_view::npos || path.ends_with("/.")) {
        return "holds a '.' component";
    }
    // Names of descriptors and devices, whose meaning depends on who opens them.
    if (isAtOrBelow(path, "/proc") || isAtOrBelow(path, "/dev")) {
        return "lies below /proc or /dev";
    }
    return {};
}

// Owns a descriptor and closes it at the end of the scope. A negative value, from a failed open,
// may be held too and is not closed.
class OpenFile {
public:
    explicit OpenFile(int descriptor) : descriptor(descriptor) {}
    ~OpenFile() {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int Descriptor() const { return descriptor; }

private:
    const int descriptor;
};

// Non-blocking, so that a FIFO or device named by a caller cannot hold the thread; the
// kernel refuses the descriptor links of /proc (/proc/self/fd/N, /proc/self/root, and
// /dev/fd/N through them) wherever they appear in the resolution.
int openForCheck(const std::string& path) {
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    how.resolve = RESOLVE_NO_MAGICLINKS;
    const long opened = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (opened < 0 && errno == ENOSYS) {  // kernels before 5.6: the form check stops those names
        return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    }
    return static_cast<int>(opened);
}

// Where the open file lies now, as the kernel names it; empty when it cannot say.
std::string locationOf(int descriptor) {
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    char buffer[PATH_MAX];
    // readlink adds no NUL and cuts a long name silently, so a result that fills the buffer counts
    // as unknown. The empty text then lies below no allowed directory.
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    return length > 0 && static_cast<size_t>(length) < sizeof buffer ? std::string(buffer, static_cast<size_t>(length))
                                                                       : std::string();
}

// Paths remembered at most; '..' lets one file be named in endless ways.
constexpr size_t passedPathsKept = 4096;

// Size and modification time can be the same after a rewrite, as the latter can be set back by
// hand. The change time is compared as well, since writing to the file or setting its times
// updates it.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Gives a.so for /srv/lib/a.so. The fallback serves an empty location, which PreloadPath may pass
// on.
std::string fileName(const std::string& location) {
    const std::string name = location.substr(location.rfind('/') + 1);
    return name.empty() ? "file" : name;
}

// A command of the message whose values are being read.
struct OpenCommand {
    unsigned char commandType;
    bool needsPath;  // its first value is a path that a bridge would load
    size_t valuesRead = 0;
};

std::string missingPath(const OpenCommand& command, size_t depth) {
    return commandName(command.commandType) + " at depth " + std::to_string(depth) + " has no path";
}

// A checked path of the message and the copy that replaces it.
struct Replacement {
    size_t offset;  // of the string element
    size_t length;  // of the whole element
    unsigned char mode;
    const std::string* path;
};

// Copies the message, putting a new string element in place of each replaced one. The replacements
// must be in ascending order and must not overlap, as CheckMessage collects them; otherwise the
// ranges between them would run backwards.
std::vector<unsigned char> rewrite(std::span<const unsigned char> message,
                                   const std::vector<Replacement>& replacements) {
    std::vector<unsigned char> rewritten;
    size_t size = message.size();
    for (const Replacement& replacement : replacements) {
        size += replacement.path->size();
    }
    rewritten.reserve(size);
    size_t copied = 0;
    for (const Replacement& replacement : replacements) {
        rewritten.insert(rewritten.end(), message.begin() + copied, message.begin() + replacement.offset);
        rewritten.push_back(QUORVEL_WIRE_TAG_STRING);
        rewritten.push_back(replacement.mode);
        const auto length = static_cast<uint32_t>(replacement.path->size());
        // The length goes out lowest byte first: 300 becomes 2C 01 00 00.
        for (int shift = 0; shift < 32; shift += 8) {
            rewritten.push_back(static_cast<unsigned char>(length >> shift));
        }
        rewritten.insert(rewritten.end(), replacement.path->begin(), replacement.path->end());
        copied = replacement.offset + replacement.length;
    }
    rewritten.insert(rewritten.end(), message.begin() + copied, message.end());
    return rewritten;
}

}  // namespace

AllowList::AllowList(const std::vector<std::string>& requested, LoadCopies& copies) : copies(copies) {
    for (const std::string& directory : requested) {
        const std::filesystem::path resolved = realPath(directory);
        std::error_code error;
        // With the error_code overload, a failing lookup ends in the same message as a path that
        // is no directory.
        if (resolved.empty() || !std::filesystem::is_directory(resolved, error)) {
            throw std::runtime_error("--allow-load " + directory + " is not a directory");
        }
        directories.push_back(resolved);
    }
}

bool AllowList::isBelowAllowedDirectory(std::string_view file) const {
    // Both are real paths, so comparing text is enough; by whole names, so that /srv/lib does
    // not allow /srv/library.
    return std::any_of(directories.begin(), directories.end(), [&](const std::filesystem::path& directory) {
        const std::string& prefix = directory.native();
        // The size test keeps the index below in range and refuses the directory itself. The root
        // directory is the prefix that ends with a slash, so no further separator is asked for
        // there.
        return file.size() > prefix.size() && file.starts_with(prefix) &&
               (prefix.ends_with('/') || file[prefix.size()] == '/');
    });
}

// An empty refusal means the path passed, and loadPath then names the copy to load in its place.
// The cheap tests come first; the file is opened only when no remembered result still holds.
CheckedLoad AllowList::CheckPath(std::string_view requested) const {
    if (directories.empty()) {
        return {"no --allow-load directory is configured", {}};
    }
    if (std::string refusal = formRefusal(requested); !refusal.empty()) {
        return {"its path " + refusal, {}};
    }
    const std::string path(requested);
    if (std::string loadPath = passedBefore(path); !loadPath.empty()) {
        return {{}, std::move(loadPath)};
    }
    return check(path);
}

std::string AllowList::passedBefore(const std::string& requested) const {
    Passed remembered;
    {
        // The entry is copied out under the lock, so that the stat below, which may be slow, holds
        // up no other thread.
        const std::shared_lock lock(passedLock);
        const auto found = passed.find(requested);
        if (found == passed.end()) {
            return {};
        }
        remembered = found->second;
    }
    struct stat now {};
    // A link that now leads elsewhere, or a changed or missing file, gives the empty text, which
    // sends CheckPath on to the full check.
    const bool unchanged = stat(requested.c_str(), &now) == 0 && sameFile(remembered.identity, now);
    return unchanged ? std::move(remembered.loadPath) : std::string();
}

void AllowList::remember(const std::string& requested, const struct stat& identity,
                         const std::string& loadPath) const {
    const std::unique_lock lock(passedLock);
    // Forgetting everything at the limit costs only new checks: a path arriving when 4096 are kept
    // leaves itself as the sole entry.
    if (passed.size() >= passedPathsKept) {
        passed.clear();
    }
    passed.insert_or_assign(requested, Passed{identity, loadPath});
}

CheckedLoad AllowList::check(const std::string& requested) const {
    // The one open that all later steps rest on: type, location and copy are taken from this
    // descriptor, so renaming the path meanwhile cannot make them speak of different files. The
    // errno below is still that of the open.
    const OpenFile file(openForCheck(requested));
    if (file.Descriptor() < 0) {
        return {errno == ELOOP ? "its path goes through a descriptor link of /proc or a loop of links"
                               : "its path is not an existing file",
                {}};
    }
    struct stat status {};
    // Directories, FIFOs and devices stop here, as does a file whose last name was removed, since
    // it no longer has a location to compare.
    if (fstat(file.Descriptor(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink == 0) {
        return {"its path is not an existing file", {}};
    }
    // With /srv/lib allowed, /srv/lib/../other/a.so passes the form check but is found at
    // /srv/other/a.so, hence refused. Symbolic links are seen through in the same way.
    const std::string location = locationOf(file.Descriptor());
    if (!isBelowAllowedDirectory(location)) {
        return {"its path lies outside every --allow-load directory", {}};
    }
    LoadCopies::Copy copy = copies.Of(file.Descriptor(), status, fileName(location));
    if (copy.path.empty()) {
        return {"its file could not be copied for loading: " + copy.error, {}};
    }
    // Only accepted paths are remembered, so a refused one is checked afresh each time. This must
    // precede the return, which moves copy.path away.
    remember(requested, status, copy.path);
    return {{}, std::move(copy.path)};
}

// Walks the elements in message order with a stack of the commands being read, where open[d] holds
// the values of depth d. The first value of a command that needs a path must be an accepted text
// path; its later values are not checked as paths.
CheckedMessage AllowList::CheckMessage(std::span<const unsigned char> message) const {
    WireReader reader(message);
    if (reader.CheckHeader() != WireStatus::Ok) {
        return {"the message is shorter than its header", {}, {}};
    }
    const unsigned char rootType = message[QUORVEL_WIRE_OFFSET_COMMAND_TYPE];
    std::vector<OpenCommand> open{{rootType, loadsCode(rootType)}};
    std::vector<Replacement> replacements;
    CheckedMessage checked;
    WireElement element;
    WireStatus status;
    while ((status = reader.Next(element)) == WireStatus::Ok) {
        // Commands deeper than this element's holder have all their values.
        while (open.size() > element.depth + 1) {
            if (open.back().needsPath && open.back().valuesRead == 0) {
                return {missingPath(open.back(), open.size() - 1), {}, {}};
            }
            open.pop_back();
        }
        OpenCommand& holder = open.back();
        if (holder.needsPath && holder.valuesRead == 0) {
            // Worded only for a refusal: an allowed path is the common case.
            const auto refused = [&](const std::string& reason) -> CheckedMessage {
                return {commandName(holder.commandType) + " at depth " + std::to_string(element.depth) +
                            " refused: " + reason,
                        {},
                        {}};
            };
            // Tested before the kind of value, so that without any allowed directory the answer
            // names that cause whatever the value is.
            if (directories.empty()) {
                return refused("no --allow-load directory is configured");
            }
            const bool isText = element.tag == QUORVEL_WIRE_TAG_STRING &&
                                (element.mode == QUORVEL_WIRE_STRING_ASCII || element.mode == QUORVEL_WIRE_STRING_UTF8);
            if (!isText) {
                return refused("its path is not an ASCII or UTF-8 string");
            }
            const std::string_view requested(reinterpret_cast<const char*>(element.value), element.length);
            CheckedLoad load = CheckPath(requested);
            if (!load.refusal.empty()) {
                return refused(load.refusal);
            }
            // Both lists grow together, so index i means the same path in each. The pointer stays
            // null for now because paths may still reallocate.
            checked.paths.emplace_back(std::string(requested), std::move(load.loadPath));
            replacements.push_back({element.offset, QUORVEL_WIRE_STRING_HEADER_LENGTH + element.length, element.mode,
                                    nullptr});
        }
        // Counted before the push below, which may move the stack's storage and leave holder
        // dangling.
        ++holder.valuesRead;
        if (element.tag == QUORVEL_WIRE_TAG_COMMAND) {
            // A command held directly by a loading command needs a path too, whatever its own
            // type. This looks at the holder's type, not its needsPath, so it does not pass on to
            // further levels by itself.
            open.push_back({element.commandType, loadsCode(element.commandType) || loadsCode(holder.commandType)});
        }
    }
    // Anything but a regular end refuses the message, even if the paths read so far were accepted.
    if (status != WireStatus::End) {
        return {"the message does not decode (at byte " + std::to_string(reader.Failure().offset) + ")", {}, {}};
    }
    // Commands still open at the end were never popped, so their missing paths are found here, the
    // deepest first.
    for (size_t depth = open.size(); depth-- > 0;) {
        if (open[depth].needsPath && open[depth].valuesRead == 0) {
            return {missingPath(open[depth], depth), {}, {}};
        }
    }
    if (!replacements.empty()) {
        // The paths list no longer grows, so pointers into it hold until rewrite has used them. A
        // message without paths leaves rewritten empty.
        for (size_t i = 0; i < replacements.size(); ++i) {
            replacements[i].path = &checked.paths[i].second;
        }
        checked.rewritten = rewrite(message, replacements);
    }
    return checked;
}

// Unlike CheckPath, this applies neither the form rules nor the allowed directories, and remembers
// nothing: any readable regular file will do, and a failure throws. The result is again the path
// of a copy.
std::string AllowList::PreloadPath(const std::string& path) const {
    const OpenFile file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat status {};
    if (file.Descriptor() < 0 || fstat(file.Descriptor(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw std::runtime_error("--preload " + path + " is not a file that can be read");
    }
    LoadCopies::Copy copy = copies.Of(file.Descriptor(), status, fileName(locationOf(file.Descriptor())));
    if (copy.path.empty()) {
        throw std::runtime_error("--preload " + path + " cannot be copied for loading: " + copy.error);
    }
    return std::move(copy.path);
}

}  // namespace QuorvelNS::Host
