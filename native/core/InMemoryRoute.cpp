#include "InMemoryRoute.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "core/definitions/NativeFiles.h"
#include "core/definitions/WireFormat.h"
#include "core/interfaces/ICppReceiver.h"

namespace QuorvelNS::Native {

namespace {

constexpr unsigned char cppRuntime = QUORVEL_WIRE_RUNTIME_CPP;
constexpr unsigned char goRuntime = QUORVEL_WIRE_RUNTIME_GO;
constexpr const char* cppBridgeFile = QuorvelNS::Cpp::Core::Definitions::NativeFiles::cppBridge;
constexpr const char* goBridgeFile = QuorvelNS::Cpp::Core::Definitions::NativeFiles::goBridge;

int fail(std::string& error, int code, std::string text) {
    error = std::move(text);
    return code;
}

// The same where nothing may throw: an error text that cannot be had is left empty.
int failWithoutThrowing(std::string& error, int code, const char* text) noexcept {
    try {
        error = text;
    } catch (...) {
        error.clear();
    }
    return code;
}

constexpr const char* refusedAnswerText = "the bridge answered an empty or oversized response";

// Hands a bridge's response on: its length, or BridgeFailed for one that no caller could take.
int deliver(std::vector<unsigned char>&& answer, std::vector<unsigned char>& response, std::string& error) {
    if (answer.empty() || answer.size() > static_cast<size_t>(INT_MAX)) {
        return failWithoutThrowing(error, BridgeFailed, refusedAnswerText);
    }
    response = std::move(answer);
    return static_cast<int>(response.size());
}

// The length is tested first, so bytes of a shorter answer are not read.
bool isHeartBeatAnswer(const unsigned char* bytes, size_t length) {
    return length == 2 && bytes[0] == 0x31 && bytes[1] == 0x30;
}

}  // namespace

int InMemoryRoute::RefuseAnswer(std::string& error) noexcept {
    return failWithoutThrowing(error, BridgeFailed, refusedAnswerText);
}

int InMemoryRoute::BridgeFailure(std::string& error) noexcept {
    try {
        throw;
    } catch (const std::exception& text) {
        try {
            error = std::string("the bridge failed the request: ") + text.what();
            return BridgeFailed;
        } catch (...) {
        }
    } catch (...) {
    }
    return failWithoutThrowing(error, BridgeFailed, "the bridge failed the request");
}

InMemoryRoute::InMemoryRoute(std::filesystem::path bridgeDirectory) : bridgeDirectory(std::move(bridgeDirectory)) {}

InMemoryRoute::~InMemoryRoute() {
    // The include of ICppReceiver.h makes the type complete here, which delete needs; a null
    // pointer, when no C++ receiver was made, is ignored.
    delete receiver.load(std::memory_order_acquire);
}

// Loads on first use under the lock; later requests only read the atomic (cppReceiver).
InMemoryRoute::CppReceiver* InMemoryRoute::loadCppReceiver() {
    std::lock_guard lock(loading);
    if (receiver.load(std::memory_order_relaxed) == nullptr) {
        const auto path = bridgeDirectory / cppBridgeFile;
        if (void* library = dlopen(path.c_str(), RTLD_LAZY)) {
            using Factory = CppReceiver* (*)();
            if (auto create = reinterpret_cast<Factory>(dlsym(library, "CreateCppReceiver"))) {
                receiver.store(create(), std::memory_order_release);
            }
        }
    }
    return receiver.load(std::memory_order_relaxed);
}

template <typename Entry>
Entry InMemoryRoute::goEntry(const char* symbol, std::atomic<Entry>& entry) {
    if (Entry loaded = entry.load(std::memory_order_acquire)) {
        return loaded;
    }
    std::lock_guard lock(loading);
    if (entry.load(std::memory_order_relaxed) == nullptr) {
        const auto path = bridgeDirectory / goBridgeFile;
        if (void* library = dlopen(path.c_str(), RTLD_LAZY)) {
            entry.store(reinterpret_cast<Entry>(dlsym(library, symbol)), std::memory_order_release);
        }
    }
    return entry.load(std::memory_order_relaxed);
}

int InMemoryRoute::sendToCpp(const unsigned char* message, int length, std::vector<unsigned char>& response,
                             std::string& error) {
    CppReceiver* cpp = cppReceiver();
    if (cpp == nullptr) {
        return fail(error, BridgeNotLoadable, "the C++ bridge could not be loaded from " + bridgeDirectory.string());
    }
    return SendToCpp(*cpp, message, length, response, error);
}

int InMemoryRoute::sendToGo(const unsigned char* message, int length, std::vector<unsigned char>& response,
                            std::string& error) {
    GoEntry send = goEntry("SendCommandReceiver", goSend);
    if (send == nullptr) {
        return fail(error, BridgeNotLoadable, "the Go bridge could not be loaded from " + bridgeDirectory.string());
    }
    const GoAnswer answer = send(const_cast<unsigned char*>(message), length);
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(answer.bytes, &std::free);
    if (answer.bytes == nullptr || answer.length <= 0) {
        return fail(error, BridgeFailed, "the Go bridge failed the request");
    }
    return deliver(std::vector<unsigned char>(answer.bytes, answer.bytes + answer.length), response, error);
}

GoPluginAnswer InMemoryRoute::SendToGoWithPlugin(const unsigned char* message, int length,
                                                 const std::optional<std::string>& plugin) {
    if (!HoldsHeader(message, length)) {
        return {NoHeaderAnswer(), std::nullopt};
    }
    GoPluginEntry send = goEntry("SendCommandReceiverWithPlugin", goSendWithPlugin);
    if (send == nullptr) {
        return {RouteFailure(BridgeNotLoadable, "the Go bridge could not be loaded from " + bridgeDirectory.string()),
                std::nullopt};
    }
    if (plugin && plugin->size() > static_cast<size_t>(INT_MAX)) {
        return {RouteFailure(BadArguments, "the plug-in path is too long"), std::nullopt};
    }
    const GoPluginEntryAnswer answer = send(plugin ? plugin->data() : nullptr,
                                            plugin ? static_cast<int>(plugin->size()) : 0,
                                            const_cast<unsigned char*>(message), length);
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(answer.bytes, &std::free);
    std::unique_ptr<char, decltype(&std::free)> ownedPlugin(answer.plugin, &std::free);
    try {
        GoPluginAnswer result;
        if (answer.plugin != nullptr) {
            result.currentPlugin.emplace(answer.plugin, static_cast<size_t>(answer.pluginLength));
        }
        RouteAnswer& route = result.route;
        route.code = answer.bytes == nullptr || answer.length <= 0
                         ? fail(route.error, BridgeFailed, "the Go bridge failed the request")
                         : deliver(std::vector<unsigned char>(answer.bytes, answer.bytes + answer.length),
                                   route.response, route.error);
        return result;
    } catch (const std::exception& error) {
        // What the request opened cannot be told: the caller is told nothing changed.
        return {RouteFailure(BridgeFailed, std::string("the bridge failed the request: ") + error.what()), std::nullopt};
    }
}

RouteAnswer InMemoryRoute::Send(const unsigned char* message, int length) {
    RouteAnswer answer;
    answer.code = Send(message, length, answer.response, answer.error);
    return answer;
}

int InMemoryRoute::Send(const unsigned char* message, int length, std::vector<unsigned char>& response,
                        std::string& error) {
    try {
        if (!HoldsHeader(message, length)) {
            return fail(error, BadArguments, NoHeaderText);
        }
        switch (message[QUORVEL_WIRE_OFFSET_RUNTIME]) {
            case cppRuntime: return sendToCpp(message, length, response, error);
            case goRuntime: return sendToGo(message, length, response, error);
            default:
                return fail(error, NoBridge,
                            "no bridge for runtime " + std::to_string(message[QUORVEL_WIRE_OFFSET_RUNTIME]));
        }
    } catch (...) {
        return BridgeFailure(error);
    }
}

bool InMemoryRoute::HeartBeat(unsigned char runtime) {
    // Gives the bridges a valid pointer to receive, although the length passed with it is 0.
    unsigned char probe[1] = {0};
    try {
        if (runtime == cppRuntime) {
            CppReceiver* cpp = cppReceiver();
            if (cpp == nullptr) {
                return false;
            }
            const auto answer = cpp->HeartBeat(probe, 0);
            return isHeartBeatAnswer(answer.data(), answer.size());
        }
        if (runtime == goRuntime) {
            GoEntry beat = goEntry("HeartBeat", goHeartBeat);
            if (beat == nullptr) {
                return false;
            }
            const GoAnswer answer = beat(probe, 0);
            std::unique_ptr<unsigned char, decltype(&std::free)> owned(answer.bytes, &std::free);
            // The sign is tested before the length turns into size_t, where a negative value would
            // become a huge one.
            return answer.bytes != nullptr && answer.length > 0 && isHeartBeatAnswer(answer.bytes, answer.length);
        }
    } catch (...) {
    }
    // Reached for a runtime without a bridge and after an exception.
    return false;
}

}  // namespace QuorvelNS::Native
