#pragma once

#include <atomic>
#include <climits>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "RouteAnswer.h"
#include "core/interfaces/ICppReceiver.h"

namespace QuorvelNS::Native {

// What a Go request did to the current plug-in it ran against: nothing (nullopt), or the
// path of the plug-in current at its end ("" for none), as the Go bridge reports it.
struct GoPluginAnswer {
    RouteAnswer route;
    std::optional<std::string> currentPlugin;
};

// Carries a message to the bridge named by header byte 0, in this process: 8 to the C++
// bridge, 1 to the Go bridge, both found in one directory and loaded on first use (a failed
// load is tried again on the next request). Thread-safe; never throws.
class InMemoryRoute {
public:
    using CppReceiver = Cpp::Core::Interfaces::ICppReceiver;

    explicit InMemoryRoute(std::filesystem::path bridgeDirectory);
    // Destroys the C++ bridge's receiver; the bridge libraries themselves stay loaded.
    ~InMemoryRoute();
    InMemoryRoute(const InMemoryRoute&) = delete;
    InMemoryRoute& operator=(const InMemoryRoute&) = delete;

    RouteAnswer Send(const unsigned char* message, int length);
    // The same, with the answer put where the caller keeps it: the response's length with the
    // response moved into `response`, or an error code with its text in `error` (`response`
    // then untouched). Spares the core's hot path a RouteAnswer and its moves.
    int Send(const unsigned char* message, int length, std::vector<unsigned char>& response, std::string& error);
    // Carries a Go request out against `plugin` as its current plug-in (a path, "" for none;
    // nullopt: the Go bridge's own, which the request may read but does not replace). The Go
    // bridge's own current plug-in is never replaced.
    GoPluginAnswer SendToGoWithPlugin(const unsigned char* message, int length, const std::optional<std::string>& plugin);
    // True when the bridge of `runtime` loads and answers its heartbeat with 0x31 0x30.
    bool HeartBeat(unsigned char runtime);

    const std::filesystem::path& BridgeDirectory() const { return bridgeDirectory; }

    // The C++ bridge's receiver once a request has loaded it, else null. It lives as long as
    // the route: a caller may keep it and hand it C++ requests through SendToCpp, which skips
    // the route's dispatch and lookups (the hot path of a process that calls in memory).
    CppReceiver* LoadedCppReceiver() const noexcept { return receiver.load(std::memory_order_acquire); }
    // Carries a request whose header holds runtime C++ to `cpp`, answering as Send does.
    // Inline, so that a caller's hot path makes no call but the bridge's.
    static int SendToCpp(CppReceiver& cpp, const unsigned char* message, int length,
                         std::vector<unsigned char>& response, std::string& error) noexcept {
        try {
            // The bridge only reads the message; its interface predates const.
            std::vector<unsigned char> answer = cpp.SendCommand(const_cast<unsigned char*>(message), length);
            if (answer.empty() || answer.size() > static_cast<size_t>(INT_MAX)) [[unlikely]] {
                return RefuseAnswer(error);
            }
            // A swap, not a copy: the bridge's vector becomes the response.
            response.swap(answer);
            return static_cast<int>(response.size());
        } catch (...) {
            return BridgeFailure(error);
        }
    }

private:
    struct GoAnswer {
        unsigned char* bytes;
        int length;
    };
    using GoEntry = GoAnswer (*)(unsigned char*, int);
    struct GoPluginEntryAnswer {
        unsigned char* bytes;
        int length;
        char* plugin;
        int pluginLength;
    };
    using GoPluginEntry = GoPluginEntryAnswer (*)(const char*, int, unsigned char*, int);

    // BridgeFailed for a response that no caller could take (empty, or longer than an int).
    [[gnu::cold]] static int RefuseAnswer(std::string& error) noexcept;
    // BridgeFailed with the text of the exception being handled; called in a handler only.
    [[gnu::cold]] static int BridgeFailure(std::string& error) noexcept;

    CppReceiver* cppReceiver() {
        CppReceiver* loaded = receiver.load(std::memory_order_acquire);
        return loaded != nullptr ? loaded : loadCppReceiver();
    }
    CppReceiver* loadCppReceiver();
    template <typename Entry>
    Entry goEntry(const char* symbol, std::atomic<Entry>& entry);
    int sendToCpp(const unsigned char* message, int length, std::vector<unsigned char>& response, std::string& error);
    int sendToGo(const unsigned char* message, int length, std::vector<unsigned char>& response, std::string& error);

    std::filesystem::path bridgeDirectory;
    std::mutex loading;
    std::atomic<CppReceiver*> receiver{nullptr};
    std::atomic<GoEntry> goSend{nullptr};
    std::atomic<GoEntry> goHeartBeat{nullptr};
    std::atomic<GoPluginEntry> goSendWithPlugin{nullptr};
};

}  // namespace QuorvelNS::Native
