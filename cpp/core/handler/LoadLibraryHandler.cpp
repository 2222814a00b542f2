#include "core/handler/LoadLibraryHandler.h"

#include <dlfcn.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <string>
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

// One loader reference per library, kept for the life of the process: every further load
// of a library already held gives its extra reference back, so that the loader's counter
// does not grow with each request.
void keepOneReference(void* handle) {
    static std::mutex lock;
    static std::unordered_set<void*>& held = *new std::unordered_set<void*>();  // outlives every request
    bool alreadyHeld = false;
    {
        const std::lock_guard<std::mutex> hold(lock);
        alreadyHeld = !held.insert(handle).second;
    }
    if (alreadyHeld) {
        dlclose(handle);
    }
}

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
    void* handle = dlopen(path, RTLD_LAZY);
    const char* error = dlerror();
    if (handle == nullptr || error != nullptr) {
        return failed;
    }
    keepOneReference(handle);
    return loaded;
}

}  // namespace QuorvelNS::Cpp::Core::Handler
