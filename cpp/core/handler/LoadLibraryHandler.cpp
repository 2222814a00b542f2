#include "core/handler/LoadLibraryHandler.h"

#include <dlfcn.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "QuorvelCppException.h"
#include "core/command/HeldType.h"

namespace QuorvelNS::Cpp::Core::Handler {

namespace {

const char* const loaded = "Successfully loaded library";
const char* const failed = "failed";

// The path as given, or std::bad_any_cast for any other kind of value.
const char* libraryPath(const std::any& value) {
    if (Command::Holds<const char*>(value)) {
        return *std::any_cast<const char*>(&value);
    }
    return std::any_cast<const std::string&>(value).c_str();
}

// The loader copies a name onto the stack while it searches for the file, so a huge name
// could overflow the caller's stack; a name the system cannot open is refused before.
bool longerThanAnyPath(const char* path) {
    return strnlen(path, PATH_MAX) == PATH_MAX;
}

struct PathHash {
    using is_transparent = void;
    size_t operator()(std::string_view path) const { return std::hash<std::string_view>()(path); }
};

// The libraries this bridge holds: one loader reference per library, kept for the life of
// the process, so every further load of a library already held gives its extra reference
// back (the loader's counter must not grow with each request). The paths that loaded them
// are recorded too: the loader finds a library it holds by the name it was loaded with, so
// a repeated request is answered from the record without asking the loader. The record of
// paths is bounded; beyond it, requests go to the loader as before.
class HeldLibraries {
public:
    bool HoldsPath(std::string_view path) {
        const std::lock_guard<std::mutex> hold(lock);
        return paths.find(path) != paths.end();
    }

    void Keep(void* handle, const char* path) {
        bool alreadyHeld = false;
        {
            const std::lock_guard<std::mutex> hold(lock);
            alreadyHeld = !handles.insert(handle).second;
            if (paths.size() < MaxRecordedPaths) {
                paths.emplace(path);
            }
        }
        if (alreadyHeld) {
            dlclose(handle);
        }
    }

    static HeldLibraries& Instance() {
        static HeldLibraries& held = *new HeldLibraries();  // outlives every request
        return held;
    }

private:
    static constexpr size_t MaxRecordedPaths = 256;

    std::mutex lock;
    std::unordered_set<void*> handles;
    std::unordered_set<std::string, PathHash, std::equal_to<>> paths;
};

}  // namespace

std::any LoadLibraryHandler::Process(std::shared_ptr<Command::Command> command) {
    if (command->payload.empty()) {
        throw QuorvelCppException("Error in LoadLibraryHandler::Process. No library path given.");
    }
    return std::any(Load(libraryPath(command->payload.front())));
}

const char* LoadLibraryHandler::Load(const char* path) {
    if (path == nullptr) {
        return failed;  // dlopen would hand out the main program instead
    }
    if (longerThanAnyPath(path)) {
        return failed;
    }
    HeldLibraries& held = HeldLibraries::Instance();
    if (held.HoldsPath(path)) {
        return loaded;
    }
    void* handle = dlopen(path, RTLD_LAZY);
    const char* error = dlerror();
    if (handle == nullptr || error != nullptr) {
        return failed;
    }
    held.Keep(handle, path);
    return loaded;
}

}  // namespace QuorvelNS::Cpp::Core::Handler
