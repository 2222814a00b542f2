// The native core: the library every bridge's transmitter loads under its own file name
// (libQuorvelCppRuntimeNative.so, libQuorvelGoRuntimeNative.so, QuorvelNodejsRuntimeNative.dll).
// It routes each request by header byte 2: 0 to a bridge in this process, 1 to a quorvel-host
// over gRPC. Each thread keeps its own waiting response and its own error text.
//
// Linked with -Bsymbolic and never calling its exported functions itself: the Go bridge
// exports functions named SendCommand and ReadResponse too.
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "InMemoryRoute.h"
#include "InstallLayout.h"
#include "QuorvelNativeCall.h"
#include "RemoteRoute.h"
#include "core/definitions/NativeFiles.h"
#include "core/definitions/WireFormat.h"

// A caller's cancellation handle; the transport sees only its QuorvelTransportCancel part.
struct QuorvelNativeCancel : QuorvelTransportCancel {
    std::mutex lock;
    bool cancelled = false;
    void (*cancelCall)(void*) = nullptr;
    void* call = nullptr;
};

namespace {

using namespace QuorvelNS::Native;

// What a thread keeps between its calls: one thread-local object, so that a call looks its
// thread's state up once.
struct ThreadState {
    std::vector<unsigned char> waitingResponse;
    std::string lastError;
    // The C++ bridge's receiver, once this thread has reached it in memory: its later requests
    // go straight to it (it lives as long as the core's in-memory route, which is never destroyed).
    InMemoryRoute::CppReceiver* cppReceiver = nullptr;
};

thread_local ThreadState threadState;
// Its address, once known: a plain pointer needs no first-use check, so a lookup is one TLS
// access where the object itself takes two (its guard, then the object).
thread_local ThreadState* knownThreadState = nullptr;

// A thread's first lookup: its state's address, kept in the plain pointer.
[[gnu::noinline]] ThreadState& firstThreadState() noexcept {
    knownThreadState = &threadState;
    return threadState;
}

// Inline: one TLS access. A caller keeps the reference it gets, so that the compiler does not
// look the thread-local up again after every call made in between.
[[gnu::always_inline]] inline ThreadState& currentThreadState() noexcept {
    ThreadState* known = knownThreadState;
    return known != nullptr ? *known : firstThreadState();
}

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

// Carries a message out on the route its header names: the response's length with the response
// moved into `response`, or an error code with its text in `error`. The in-memory route answers
// straight into them, which spares the hot path a RouteAnswer and its moves.
int route(const unsigned char* message, int length, const QuorvelTransportOptions* options,
          std::vector<unsigned char>& response, std::string& error) {
    if (!HoldsHeader(message, length)) {
        error = NoHeaderText;
        return BadArguments;
    }
    const unsigned char connectionType = message[QUORVEL_WIRE_OFFSET_CONNECTION_TYPE];
    switch (connectionType) {
        case QUORVEL_WIRE_CONNECTION_IN_MEMORY: return inMemoryRoute().Send(message, length, response, error);
        case QUORVEL_WIRE_CONNECTION_TCP: {
            RouteAnswer answer = remoteRoute().Send(message, length, options);
            if (answer.code > 0) {
                response = std::move(answer.response);
                return static_cast<int>(response.size());
            }
            error = std::move(answer.error);
            return answer.code;
        }
        default:
            error = "unknown connection type " + std::to_string(connectionType) +
                    " in header byte 2 (0: in memory, 1: TCP)";
            return UnknownConnectionType;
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

bool isInMemoryCpp(const unsigned char* message, int length) {
    return HoldsHeader(message, length) &&
           message[QUORVEL_WIRE_OFFSET_CONNECTION_TYPE] == QUORVEL_WIRE_CONNECTION_IN_MEMORY &&
           message[QUORVEL_WIRE_OFFSET_RUNTIME] == QUORVEL_WIRE_RUNTIME_CPP;
}

// Every request but those of a thread that knows the C++ bridge's receiver already.
[[gnu::noinline]] int sendOnRoute(ThreadState& state, const unsigned char* message, int length) noexcept {
    try {
        const int code = route(message, length, nullptr, state.waitingResponse, state.lastError);
        if (code > 0 && isInMemoryCpp(message, length)) {
            state.cppReceiver = inMemoryRoute().LoadedCppReceiver();
        }
        return code;
    } catch (const std::exception& error) {
        return fail(state, BridgeFailed, error.what());
    } catch (...) {
        return fail(state, BridgeFailed, "the request failed");
    }
}

int sendCommand(const unsigned char* message, int length) noexcept {
    ThreadState& state = currentThreadState();
    state.waitingResponse.clear();
    state.lastError.clear();
    if (state.cppReceiver != nullptr && isInMemoryCpp(message, length)) [[likely]] {
        return InMemoryRoute::SendToCpp(*state.cppReceiver, message, length, state.waitingResponse, state.lastError);
    }
    return sendOnRoute(state, message, length);
}

int readResponse(unsigned char* buffer, int size) noexcept {
    ThreadState& state = currentThreadState();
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
    // Frees it (an assignment of {} would keep its capacity): a large response need not stay
    // with the thread.
    std::vector<unsigned char>().swap(state.waitingResponse);
    return count > 0 ? static_cast<int>(count) : fail(state, 0, "a buffer of 0 bytes takes nothing of the response");
}

bool isCancelled(QuorvelNativeCancel* cancel) {
    if (cancel == nullptr) {
        return false;
    }
    std::lock_guard held(cancel->lock);
    return cancel->cancelled;
}

int attachCall(QuorvelTransportCancel* self, void (*cancelCall)(void*), void* call) {
    auto* cancel = static_cast<QuorvelNativeCancel*>(self);
    std::lock_guard held(cancel->lock);
    if (cancel->cancelled) {
        return 0;
    }
    cancel->cancelCall = cancelCall;
    cancel->call = call;
    return 1;
}

void detachCall(QuorvelTransportCancel* self) {
    auto* cancel = static_cast<QuorvelNativeCancel*>(self);
    std::lock_guard held(cancel->lock);
    cancel->cancelCall = nullptr;
    cancel->call = nullptr;
}

char* copyOfText(const std::string& text) noexcept {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

QuorvelNativeResult resultOf(RouteAnswer answer) noexcept {
    if (answer.code <= 0) {
        return {answer.code, nullptr, copyOfText(answer.error)};
    }
    auto* response = static_cast<unsigned char*>(std::malloc(answer.response.size()));
    if (response == nullptr) {
        return {BridgeFailed, nullptr, copyOfText("out of memory for the response")};
    }
    std::memcpy(response, answer.response.data(), answer.response.size());
    return {answer.code, response, nullptr};
}

QuorvelNativeResult call(const unsigned char* message, int length, int deadlineMs,
                         QuorvelNativeCancel* cancel) noexcept {
    try {
        if (deadlineMs < 0) {
            return resultOf({BadArguments, {}, "a deadline must be 0 (the configured one) or more milliseconds"});
        }
        if (isCancelled(cancel)) {
            return resultOf({Cancelled, {}, "the call was cancelled by the caller before it started"});
        }
        const QuorvelTransportOptions options{deadlineMs, cancel};
        RouteAnswer answer;
        answer.code = route(message, length, &options, answer.response, answer.error);
        return resultOf(std::move(answer));
    } catch (const std::exception& error) {
        return resultOf({BridgeFailed, {}, error.what()});
    } catch (...) {
        return {BridgeFailed, nullptr, nullptr};
    }
}

// Drops the C++ bridge's messages: the answer to the caller says what failed.
void dropCppError(const std::string&) {}

// The C++ bridge's SetQuorvelErrorSink, found by its C++ name in the file the in-memory route
// loads (the same handle, so the sink is the one the route's receiver reports to).
int setCppErrorLog(bool dailyLog) noexcept {
    using Sink = void (*)(const std::string&);
    using SetSink = Sink (*)(Sink);
    const auto path = inMemoryRoute().BridgeDirectory() / QuorvelNS::Cpp::Core::Definitions::NativeFiles::cppBridge;
    void* library = dlopen(path.c_str(), RTLD_LAZY);
    if (library == nullptr) {
        return BridgeNotLoadable;
    }
    const auto setSink = reinterpret_cast<SetSink>(
        dlsym(library, "_Z19SetQuorvelErrorSinkPFvRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEE"));
    if (setSink == nullptr) {
        return BridgeNotLoadable;
    }
    setSink(dailyLog ? nullptr : &dropCppError);
    return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) QuorvelNativeCancel* QuorvelNativeCancelCreate(void) {
    auto* cancel = new (std::nothrow) QuorvelNativeCancel;
    if (cancel != nullptr) {
        cancel->attach = &attachCall;
        cancel->detach = &detachCall;
    }
    return cancel;
}

extern "C" __attribute__((visibility("default"))) void QuorvelNativeCancelCall(QuorvelNativeCancel* cancel) {
    if (cancel == nullptr) {
        return;
    }
    // Under the lock: the call's state lives until the transport detaches, which waits for it.
    std::lock_guard held(cancel->lock);
    cancel->cancelled = true;
    if (cancel->cancelCall != nullptr) {
        cancel->cancelCall(cancel->call);
    }
}

extern "C" __attribute__((visibility("default"))) void QuorvelNativeCancelRelease(QuorvelNativeCancel* cancel) {
    delete cancel;
}

extern "C" __attribute__((visibility("default"))) QuorvelNativeResult QuorvelNativeCall(const unsigned char* message,
                                                                                        int length, int deadlineMs,
                                                                                        QuorvelNativeCancel* cancel) {
    return call(message, length, deadlineMs, cancel);
}

extern "C" __attribute__((visibility("default"))) void QuorvelNativeResultRelease(QuorvelNativeResult* result) {
    if (result != nullptr) {
        std::free(result->response);
        std::free(result->error);
        result->response = nullptr;
        result->error = nullptr;
    }
}

extern "C" __attribute__((visibility("default"))) int QuorvelNativeSetCppErrorLog(int dailyLog) {
    return setCppErrorLog(dailyLog != 0);
}

extern "C" __attribute__((visibility("default"))) int SendCommand(unsigned char* messageByteArray,
                                                                  int messageByteArrayLen) {
    return sendCommand(messageByteArray, messageByteArrayLen);
}

extern "C" __attribute__((visibility("default"))) int ReadResponse(unsigned char* responseByteArray,
                                                                   int responseByteArrayLen) {
    return readResponse(responseByteArray, responseByteArrayLen);
}

extern "C" __attribute__((visibility("default"))) const char* QuorvelNativeLastError(void) {
    return currentThreadState().lastError.c_str();
}
