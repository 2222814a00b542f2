/*
 * Loads a bridge library and sends it one request at a time, hiding whether it speaks C++ or Go.
 * The constructor settles the kind once, and SendCommand and HeartBeat then go to CallCpp or
 * CallGo on that basis. Failures take two routes: a library that cannot be loaded or lacks an
 * entry point throws std::runtime_error, while a call that goes wrong comes back as an Answer with
 * no response and an error text.
 */
#include "BridgeLibrary.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "core/interfaces/ICppReceiver.h"

namespace {

using QuorvelNS::Cpp::Core::Interfaces::ICppReceiver;

using CreateCppReceiverFn = ICppReceiver* (*)();

// The record both Go entry points return: a malloc buffer and its length; {NULL, 0} is a failure.
struct GoAnswer {
    unsigned char* r0;
    int r1;
};
using GoEntryPointFn = GoAnswer (*)(unsigned char*, int);

}  // namespace

BridgeLibrary::BridgeLibrary(const std::string& path, std::optional<Kind> requested) : path(path) {
    handle = dlopen(path.c_str(), RTLD_LAZY);
    if (handle == nullptr) {
        // dlerror clears its message once read, so it is called a single time and the result kept.
        const char* reason = dlerror();
        throw std::runtime_error("cannot load " + path + ": " + (reason ? reason : "unknown reason"));
    }
    // A requested kind is taken without looking at the exports, so a wrong one shows up only when
    // Symbol throws on the first call. Without a request, a library that exports both entry points
    // counts as Cpp.
    if (requested) {
        kind = *requested;
    } else if (dlsym(handle, "CreateCppReceiver") != nullptr) {
        kind = Kind::Cpp;
    } else if (dlsym(handle, "SendCommandReceiver") != nullptr) {
        kind = Kind::Go;
    } else {
        throw std::runtime_error(path +
                                 " exports neither CreateCppReceiver (C++ bridge) nor SendCommandReceiver (Go bridge)");
    }
}

BridgeLibrary::Answer BridgeLibrary::SendCommand(std::vector<unsigned char> message) const {
    return kind == Kind::Cpp ? CallCpp(false, message) : CallGo("SendCommandReceiver", message);
}

BridgeLibrary::Answer BridgeLibrary::HeartBeat() const {
    std::vector<unsigned char> none;
    return kind == Kind::Cpp ? CallCpp(true, none) : CallGo("HeartBeat", none);
}

void* BridgeLibrary::Symbol(const char* name) const {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        throw std::runtime_error(path + " does not export " + name);
    }
    return symbol;
}

BridgeLibrary::Answer BridgeLibrary::CallCpp(bool heartBeat, std::vector<unsigned char>& message) const {
    const auto create = reinterpret_cast<CreateCppReceiverFn>(Symbol("CreateCppReceiver"));
    if (message.size() > INT_MAX) {
        return {std::nullopt, "the message is longer than the bridge's int length allows"};
    }
    try {
        // Each call gets a new receiver, deleted when the try block ends, also when the bridge
        // throws.
        const std::unique_ptr<ICppReceiver> receiver(create());
        if (receiver == nullptr) {
            return {std::nullopt, "CreateCppReceiver returned no receiver"};
        }
        const int length = static_cast<int>(message.size());
        return {heartBeat ? receiver->HeartBeat(message.data(), length) : receiver->SendCommand(message.data(), length),
                ""};
    } catch (const std::exception& e) {
        return {std::nullopt, e.what()};
    } catch (...) {
        return {std::nullopt, "the C++ bridge threw an exception that is not a std::exception"};
    }
}

BridgeLibrary::Answer BridgeLibrary::CallGo(const char* entryPoint, std::vector<unsigned char>& message) const {
    const auto call = reinterpret_cast<GoEntryPointFn>(Symbol(entryPoint));
    if (message.size() > INT_MAX) {
        return {std::nullopt, "the message is longer than the bridge's int length allows"};
    }
    const GoAnswer answer = call(message.data(), static_cast<int>(message.size()));
    if (answer.r0 == nullptr) {
        return {std::nullopt, std::string("the Go bridge answered {NULL, 0}: it failed the request")};
    }
    // The bytes must be copied before the buffer is freed. A length of 0 or below gives an empty
    // response, which still counts as an answer, unlike std::nullopt.
    std::vector<unsigned char> response(answer.r0, answer.r0 + (answer.r1 > 0 ? answer.r1 : 0));
    std::free(answer.r0);
    return {std::move(response), ""};
}
