#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "RouteAnswer.h"

namespace QuorvelNS::Cpp::Core::Interfaces {
class ICppReceiver;
}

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
    using CppReceiver = Cpp::Core::Interfaces::ICppReceiver;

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
