#include "core/handler/LoadLibraryHandler.h"

#include <dlfcn.h>

#include <string>

#include "QuorvelCppException.h"

namespace QuorvelNS::Cpp::Core::Handler {

namespace {

const char* const loaded = "Successfully loaded library";
const char* const failed = "failed";

// The path as given, or std::bad_any_cast for any other kind of value.
const char* libraryPath(const std::any& value) {
    if (const auto* text = std::any_cast<const char*>(&value)) {
        return *text;
    }
    return std::any_cast<const std::string&>(value).c_str();
}

}  // namespace

std::any LoadLibraryHandler::Process(std::shared_ptr<Command::Command> command) {
    if (command->payload.empty()) {
        throw QuorvelCppException("Error in LoadLibraryHandler::Process. No library path given.");
    }
    const char* path = libraryPath(command->payload.front());
    if (path == nullptr) {
        return std::any(failed);  // dlopen would hand out the main program instead
    }
    // The handle stays open for the life of the process: the library is meant to stay.
    void* handle = dlopen(path, RTLD_LAZY);
    const char* error = dlerror();
    return std::any(handle == nullptr || error != nullptr ? failed : loaded);
}

}  // namespace QuorvelNS::Cpp::Core::Handler
