// Stand-in for the closed native core, for development and tests only.
//
// Exports the two C functions of the native core interface:
//   int SendCommand(unsigned char* message, int length)
//       Carries out one request message. Result > 0: length of the response now waiting
//       for the calling thread. Result < 0: one of the error codes below.
//   int ReadResponse(unsigned char* buffer, int size)
//       Copies min(waiting length, size) bytes of the calling thread's waiting response
//       into buffer, forgets that response and returns the number of bytes copied
//       (0 when nothing was waiting; -1 for a null buffer or a negative size).
//
// Routing by header byte 0 (the target runtime):
//   8 -> the C++ bridge libQuorvelCppRuntime.so (CreateCppReceiver, ICppReceiver::SendCommand)
//   1 -> the Go bridge libQuorvelGoRuntime.so (SendCommandReceiver)
// Both bridges are looked for in <this file's real directory>/../../../.. (this file lies
// in lib/Binaries/Native/Linux/X64, the bridges in lib), and each is loaded on first use
// with dlopen(path, RTLD_LAZY), as the real core does.
//
// Error codes:
//   -1  bad arguments: null message, or fewer than 11 bytes (the message header)
//   -2  no bridge for the runtime in header byte 0
//   -3  the bridge library or its entry point could not be loaded
//   -4  the bridge failed the request (exception, null answer, empty or oversized answer)
//
// Each thread keeps its own waiting response, so SendCommand/ReadResponse pairs of
// different threads never see each other's responses. Link with -Bsymbolic: the Go bridge
// exports functions named SendCommand and ReadResponse too, and this library's own calls
// must never be redirected to them.

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/definitions/WireFormat.h"
#include "core/interfaces/ICppReceiver.h"

namespace {

using QuorvelNS::Cpp::Core::Interfaces::ICppReceiver;

constexpr int badArguments = -1;
constexpr int noBridge = -2;
constexpr int bridgeNotLoadable = -3;
constexpr int bridgeFailed = -4;

constexpr int headerLength = QUORVEL_WIRE_HEADER_LENGTH;
constexpr unsigned char cppRuntime = QUORVEL_WIRE_RUNTIME_CPP;
constexpr unsigned char goRuntime = QUORVEL_WIRE_RUNTIME_GO;

thread_local std::vector<unsigned char> waitingResponse;

// The directory that holds the bridges: four levels above this library's real folder.
std::filesystem::path bridgeDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&bridgeDirectory), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    std::unique_ptr<char, decltype(&std::free)> realPath(realpath(info.dli_fname, nullptr), &std::free);
    if (realPath == nullptr) {
        return {};
    }
    return std::filesystem::path(realPath.get()).parent_path().parent_path().parent_path().parent_path().parent_path();
}

void* resolveBridgeSymbol(const char* libraryFile, const char* symbol) {
    const auto path = bridgeDirectory() / libraryFile;
    void* library = dlopen(path.c_str(), RTLD_LAZY);
    return library == nullptr ? nullptr : dlsym(library, symbol);
}

// Loads on first use; a failed load is tried again on the next request. Once loaded,
// requests do not take the lock.
template <typename Entry, typename Load>
Entry loadOnce(std::atomic<Entry>& entry, std::mutex& loading, Load load) {
    if (Entry loaded = entry.load(std::memory_order_acquire)) {
        return loaded;
    }
    std::lock_guard lock(loading);
    if (entry.load(std::memory_order_relaxed) == nullptr) {
        entry.store(load(), std::memory_order_release);
    }
    return entry.load(std::memory_order_relaxed);
}

ICppReceiver* cppReceiver() {
    static std::atomic<ICppReceiver*> receiver{nullptr};
    static std::mutex loading;
    return loadOnce(receiver, loading, []() -> ICppReceiver* {
        using Factory = ICppReceiver* (*)();
        auto create = reinterpret_cast<Factory>(resolveBridgeSymbol("libQuorvelCppRuntime.so", "CreateCppReceiver"));
        return create == nullptr ? nullptr : create();
    });
}

struct GoResponse {
    unsigned char* r0;
    int r1;
};
using GoSendCommand = GoResponse (*)(unsigned char*, int);

GoSendCommand goSendCommand() {
    static std::atomic<GoSendCommand> function{nullptr};
    static std::mutex loading;
    return loadOnce(function, loading, [] {
        return reinterpret_cast<GoSendCommand>(resolveBridgeSymbol("libQuorvelGoRuntime.so", "SendCommandReceiver"));
    });
}

// Keeps the response for this thread and returns its length, or an error code.
int keep(std::vector<unsigned char> response) {
    if (response.empty() || response.size() > static_cast<size_t>(INT_MAX)) {
        return bridgeFailed;
    }
    waitingResponse = std::move(response);
    return static_cast<int>(waitingResponse.size());
}

int sendToCpp(unsigned char* message, int length) {
    ICppReceiver* receiver = cppReceiver();
    if (receiver == nullptr) {
        return bridgeNotLoadable;
    }
    return keep(receiver->SendCommand(message, length));
}

int sendToGo(unsigned char* message, int length) {
    GoSendCommand send = goSendCommand();
    if (send == nullptr) {
        return bridgeNotLoadable;
    }
    const GoResponse answer = send(message, length);
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(answer.r0, &std::free);
    if (answer.r0 == nullptr || answer.r1 <= 0) {
        return bridgeFailed;
    }
    return keep(std::vector<unsigned char>(answer.r0, answer.r0 + answer.r1));
}

int sendCommand(unsigned char* message, int length) {
    if (message == nullptr || length < headerLength) {
        return badArguments;
    }
    waitingResponse.clear();
    try {
        switch (message[QUORVEL_WIRE_OFFSET_RUNTIME]) {
            case cppRuntime: return sendToCpp(message, length);
            case goRuntime: return sendToGo(message, length);
            default: return noBridge;
        }
    } catch (...) {
        return bridgeFailed;  // no exception may leave a C function
    }
}

int readResponse(unsigned char* buffer, int size) {
    if (buffer == nullptr || size < 0) {
        return badArguments;
    }
    const size_t count = std::min(waitingResponse.size(), static_cast<size_t>(size));
    if (count > 0) {
        std::memcpy(buffer, waitingResponse.data(), count);
    }
    waitingResponse.clear();
    return static_cast<int>(count);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int SendCommand(unsigned char* messageByteArray,
                                                                  int messageByteArrayLen) {
    return sendCommand(messageByteArray, messageByteArrayLen);
}

extern "C" __attribute__((visibility("default"))) int ReadResponse(unsigned char* responseByteArray,
                                                                   int responseByteArrayLen) {
    return readResponse(responseByteArray, responseByteArrayLen);
}
