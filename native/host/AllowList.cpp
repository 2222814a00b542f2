#include "AllowList.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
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
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    return resolved != nullptr ? std::string(resolved.get()) : std::string();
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

}  // namespace

AllowList::AllowList(const std::vector<std::string>& requested) {
    for (const std::string& directory : requested) {
        const std::filesystem::path resolved = realPath(directory);
        std::error_code error;
        if (resolved.empty() || !std::filesystem::is_directory(resolved, error)) {
            throw std::runtime_error("--allow-load " + directory + " is not a directory");
        }
        directories.push_back(resolved);
    }
}

bool AllowList::isBelowAllowedDirectory(const std::string& file) const {
    // Both are real paths, so comparing text is enough; by whole names, so that /srv/lib does
    // not allow /srv/library.
    return std::any_of(directories.begin(), directories.end(), [&](const std::filesystem::path& directory) {
        const std::string& prefix = directory.native();
        return file.size() > prefix.size() && file.starts_with(prefix) &&
               (prefix.ends_with('/') || file[prefix.size()] == '/');
    });
}

CheckedLoad AllowList::checkedPath(std::string_view requested) const {
    const std::string path(requested);
    if (path.find('\0') != std::string::npos) {
        return {"holds a zero byte", {}};
    }
    // A bare name would be searched by the loader in places that realpath does not look.
    if (path.empty() || path.front() != '/') {
        return {"is not absolute", {}};
    }
    std::string resolved = realPath(path);
    struct stat status {};
    if (resolved.empty() || stat(resolved.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return {"is not an existing file", {}};
    }
    if (!isBelowAllowedDirectory(resolved)) {
        return {"lies outside every --allow-load directory", {}};
    }
    return {{}, std::move(resolved)};
}

CheckedLoad AllowList::CheckPath(std::string_view requested) const {
    if (directories.empty()) {
        return {"no --allow-load directory is configured", {}};
    }
    CheckedLoad checked = checkedPath(requested);
    if (!checked.refusal.empty()) {
        checked.refusal = "its path " + checked.refusal;
    }
    return checked;
}

std::string AllowList::Refusal(std::span<const unsigned char> message) const {
    WireReader reader(message);
    if (reader.CheckHeader() != WireStatus::Ok) {
        return "the message is shorter than its header";
    }
    const unsigned char rootType = message[QUORVEL_WIRE_OFFSET_COMMAND_TYPE];
    std::vector<OpenCommand> open{{rootType, loadsCode(rootType)}};
    WireElement element;
    WireStatus status;
    while ((status = reader.Next(element)) == WireStatus::Ok) {
        // Commands deeper than this element's holder have all their values.
        while (open.size() > element.depth + 1) {
            if (open.back().needsPath && open.back().valuesRead == 0) {
                return missingPath(open.back(), open.size() - 1);
            }
            open.pop_back();
        }
        OpenCommand& holder = open.back();
        if (holder.needsPath && holder.valuesRead == 0) {
            // Worded only for a refusal: an allowed path is the common case.
            const auto refused = [&](const std::string& reason) {
                return commandName(holder.commandType) + " at depth " + std::to_string(element.depth) +
                       " refused: " + reason;
            };
            if (directories.empty()) {
                return refused("no --allow-load directory is configured");
            }
            const bool isText = element.tag == QUORVEL_WIRE_TAG_STRING &&
                                (element.mode == QUORVEL_WIRE_STRING_ASCII || element.mode == QUORVEL_WIRE_STRING_UTF8);
            if (!isText) {
                return refused("its path is not an ASCII or UTF-8 string");
            }
            const std::string refusal =
                checkedPath({reinterpret_cast<const char*>(element.value), element.length}).refusal;
            if (!refusal.empty()) {
                return refused("its path " + refusal);
            }
        }
        ++holder.valuesRead;
        if (element.tag == QUORVEL_WIRE_TAG_COMMAND) {
            open.push_back({element.commandType, loadsCode(element.commandType) || loadsCode(holder.commandType)});
        }
    }
    if (status != WireStatus::End) {
        return "the message does not decode (at byte " + std::to_string(reader.Failure().offset) + ")";
    }
    for (size_t depth = open.size(); depth-- > 0;) {
        if (open[depth].needsPath && open[depth].valuesRead == 0) {
            return missingPath(open[depth], depth);
        }
    }
    return {};
}

}  // namespace QuorvelNS::Host
