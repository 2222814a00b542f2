/*
 * Opens the remote transport library at the first request, looks up its entry points and passes
 * requests through them. The open leaves either usable function pointers or an error text, and the
 * later requests work from that outcome. Each answer is copied into the core's own types before
 * the transport takes its memory back.
 */
#include "RemoteRoute.h"

#include <dlfcn.h>

#include <memory>


namespace QuorvelNS::Native {

namespace {

// Node.js exports its bundled OpenSSL without symbol versions; without DEEPBIND the system's
// gRPC would bind part of its TLS to it. Sanitizer runtimes refuse DEEPBIND, so their builds
// leave it out.
#if QUORVEL_TRANSPORT_DEEPBIND
constexpr int openFlags = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#else
constexpr int openFlags = RTLD_NOW | RTLD_LOCAL;
#endif

}  // namespace

RemoteRoute::RemoteRoute(std::filesystem::path transportFile) : transportFile(std::move(transportFile)) {}

void RemoteRoute::open() {
    void* library = dlopen(transportFile.c_str(), openFlags);
    if (library == nullptr) {
        const char* reason = dlerror();
        openError =
            "the remote transport could not be loaded: " + std::string(reason ? reason : transportFile.string());
        return;
    }
    send = reinterpret_cast<QuorvelTransportSendFn>(dlsym(library, "QuorvelTransportSend"));
    sendWith = reinterpret_cast<QuorvelTransportSendWithFn>(dlsym(library, "QuorvelTransportSendWith"));
    release = reinterpret_cast<QuorvelTransportReleaseFn>(dlsym(library, "QuorvelTransportRelease"));
    if (send == nullptr || sendWith == nullptr || release == nullptr) {
        openError = "the remote transport " + transportFile.string() + " lacks its entry points";
        // Send tests only this pointer, so clearing it turns the route off even when just one of
        // the other two is missing.
        send = nullptr;
    }
}

RouteAnswer RemoteRoute::Send(const unsigned char* message, int length, const QuorvelTransportOptions* options) {
    try {
        // Concurrent first requests wait here, so the pointers can be read afterwards without a
        // lock. A failed open still returns normally and counts as done: later requests get the
        // same openError without a new try.
        std::call_once(opening, [this] { open(); });
        if (send == nullptr) {
            return RouteAnswer{CoreMisconfigured, {}, openError};
        }
        QuorvelTransportAnswer answer = options != nullptr ? sendWith(message, length, options) : send(message, length);
        // Releases the transport's answer on leaving the scope, also when copying it throws.
        const std::unique_ptr<QuorvelTransportAnswer, QuorvelTransportReleaseFn> held(&answer, release);
        RouteAnswer result{answer.code, {}, answer.error != nullptr ? answer.error : ""};
        if (answer.code > 0 && answer.response != nullptr) {
            result.response.assign(answer.response, answer.response + answer.code);
        }
        return result;
    } catch (const std::exception& error) {
        return RouteAnswer{CoreMisconfigured, {}, std::string("the remote route failed: ") + error.what()};
    }
}

}  // namespace QuorvelNS::Native
