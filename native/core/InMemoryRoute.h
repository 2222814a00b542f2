#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace QuorvelNS::Cpp::Core::Interfaces {
class ICppReceiver;
}

namespace QuorvelNS::Native {

// The outcome of one route: a response message (code > 0, its length), or an error code
// (<= 0, one of NativeError) with a text for the caller.
struct RouteAnswer {
    int code = 0;
    std::vector<unsigned char> response;
    std::string error;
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
    // True when the bridge of `runtime` loads and answers its heartbeat with 0x31 0x30.
    bool HeartBeat(unsigned char runtime);

    const std::filesystem::path& BridgeDirectory() const { return bridgeDirectory; }

private:
    struct GoAnswer {
        unsigned char* bytes;
        int length;
    };
    using GoEntry = GoAnswer (*)(unsigned char*, int);
    using CppReceiver = Cpp::Core::Interfaces::ICppReceiver;

    CppReceiver* cppReceiver();
    GoEntry goEntry(const char* symbol, std::atomic<GoEntry>& entry);
    RouteAnswer sendToCpp(const unsigned char* message, int length);
    RouteAnswer sendToGo(const unsigned char* message, int length);

    std::filesystem::path bridgeDirectory;
    std::mutex loading;
    std::atomic<CppReceiver*> receiver{nullptr};
    std::atomic<GoEntry> goSend{nullptr};
    std::atomic<GoEntry> goHeartBeat{nullptr};
};

// The directory of the bridges for a file of the native core: four folders above its real
// location (<base>/Binaries/Native/Linux/X64/<file> -> <base>). Empty when it cannot be told.
std::filesystem::path BridgeDirectoryOfCoreFile(const std::filesystem::path& coreFile);

}  // namespace QuorvelNS::Native
