#pragma once

#include <any>
#include <memory>

#include "core/handler/AbstractHandler.h"

namespace QuorvelNS::Cpp::Core::Handler {

// Loads the shared library named by the first payload value (const char* or std::string)
// and answers "Successfully loaded library" or "failed". Loaded libraries stay loaded.
class LoadLibraryHandler : public AbstractHandler {
public:
    using AbstractHandler::AbstractHandler;

    std::any Process(std::shared_ptr<Command::Command> command) override;

    // Loads the library at `path` and gives the answer text, which has static storage.
    static const char* Load(const char* path);
};

}  // namespace QuorvelNS::Cpp::Core::Handler
