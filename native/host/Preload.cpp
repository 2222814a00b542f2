/*
 * Sends one load request to the bridge that suits the file and turns a failed send or a refused
 * load into an exception.
 */
#include "Preload.h"

#include <stdexcept>

#include "GoPluginFile.h"
#include "LoadLibraryMessage.h"
#include "core/definitions/WireFormat.h"

namespace QuorvelNS::Host {

void Preload(Native::InMemoryRoute& route, const std::string& path, const std::string& loadPath) {
    const bool goPlugin = IsGoPlugin(loadPath);
    const auto request =
        Native::LoadLibraryRequest(goPlugin ? QUORVEL_WIRE_RUNTIME_GO : QUORVEL_WIRE_RUNTIME_CPP, loadPath);
    const Native::RouteAnswer answer = route.Send(request.data(), static_cast<int>(request.size()));
    const std::string bridge = goPlugin ? "the Go bridge" : "the C++ bridge";
    // A code of zero or less ends here with the route's error, so the response is looked at only
    // after a positive code.
    if (answer.code <= 0) {
        throw std::runtime_error("--preload " + path + " failed in " + bridge + ": " + answer.error);
    }
    if (!Native::AnswersLibraryLoaded(answer.response)) {
        throw std::runtime_error("--preload " + path + ": " + bridge + " could not load it");
    }
}

}  // namespace QuorvelNS::Host
