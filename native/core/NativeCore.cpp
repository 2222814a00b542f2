// The native core: the library every bridge's transmitter loads under its own file name
// (libQuorvelCppRuntimeNative.so, libQuorvelGoRuntimeNative.so, QuorvelNodejsRuntimeNative.dll).
// It routes each request by header byte 2: 0 to a bridge in this process, 1 to a quorvel-host
// over gRPC. Each thread keeps its own waiting response and its own error text.
//
// Linked with -Bsymbolic and never calling its exported functions itself: the Go bridge
// exports functions named SendCommand and ReadResponse too.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "InMemoryRoute.h"
#include "NativeErrors.h"
#include "RemoteRoute.h"
#include "core/definitions/WireFormat.h"

namespace {

using namespace QuorvelNS::Native;

// What a thread keeps between its calls: one thread-local object, so that a call looks its
// thread's state up once.
struct ThreadState {
    std::vector<unsigned char> waitingResponse;
    std::string lastError;
};

thread_local ThreadState threadState;

// The installation's base directory, from the real location of this file: the copy under the
// Windows folder name finds the same bridges and transport as the Linux one.
std::filesystem::path baseDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&baseDirectory), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return BridgeDirectoryOfCoreFile(info.dli_fname);
}

// Made on first use and never destroyed: what they load stays loaded for the life of the process.
InMemoryRoute& inMemoryRoute() {
    static auto* route = new InMemoryRoute(baseDirectory());
    return *route;
}

RemoteRoute& remoteRoute() {
    static auto* route = new RemoteRoute(TransportFileOfBase(baseDirectory()));
    return *route;
}

RouteAnswer route(const unsigned char* message, int length) {
    if (message == nullptr || length < QUORVEL_WIRE_HEADER_LENGTH) {
        return {BadArguments, {}, "a message needs at least the 11 header bytes"};
    }
    const unsigned char connectionType = message[QUORVEL_WIRE_OFFSET_CONNECTION_TYPE];
    switch (connectionType) {
        case QUORVEL_WIRE_CONNECTION_IN_MEMORY: return inMemoryRoute().Send(message, length);
        case QUORVEL_WIRE_CONNECTION_TCP: return remoteRoute().Send(message, length);
        default:
            return {UnknownConnectionType,
                    {},
                    "unknown connection type " + std::to_string(connectionType) +
                        " in header byte 2 (0: in memory, 1: TCP)"};
    }
}

int fail(ThreadState& state, int code, const char* text) noexcept {
    try {
        state.lastError = text;
    } catch (...) {
        state.lastError.clear();
    }
    return code;
}

int sendCommand(const unsigned char* message, int length) noexcept {
    ThreadState& state = threadState;
    state.waitingResponse.clear();
    state.lastError.clear();
    try {
        RouteAnswer answer = route(message, length);
        if (answer.code > 0) {
            state.waitingResponse = std::move(answer.response);
            return static_cast<int>(state.waitingResponse.size());
        }
        state.lastError = std::move(answer.error);
        return answer.code;
    } catch (const std::exception& error) {
        return fail(state, BridgeFailed, error.what());
    } catch (...) {
        return fail(state, BridgeFailed, "the request failed");
    }
}

int readResponse(unsigned char* buffer, int size) noexcept {
    ThreadState& state = threadState;
    state.lastError.clear();
    if (buffer == nullptr || size < 0) {
        return fail(state, BadArguments, "ReadResponse needs a buffer and a size of 0 or more");
    }
    if (state.waitingResponse.empty()) {
        return fail(state, 0, "no response is waiting for this thread");
    }
    const size_t count = std::min(state.waitingResponse.size(), static_cast<size_t>(size));
    if (count > 0) {
        std::memcpy(buffer, state.waitingResponse.data(), count);
    }
    state.waitingResponse = {};  // frees it: a large response need not stay with the thread
    return count > 0 ? static_cast<int>(count) : fail(state, 0, "a buffer of 0 bytes takes nothing of the response");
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

extern "C" __attribute__((visibility("default"))) const char* QuorvelNativeLastError(void) {
    return threadState.lastError.c_str();
}
