#include "AddonTransmitter.h"

#include <atomic>
#include <climits>

#include "NativeLibraryLoader.h"

namespace QuorvelNodejsAddon {
namespace {

using QuorvelNodejsPlatform::NativeLibraryHandle;
using NativeCoreFunction = int (*)(unsigned char*, int);

constexpr const char* kNativeLibraryTail = "\\Binaries\\Native\\Windows\\X64\\QuorvelNodejsRuntimeNative.dll";
constexpr const char* kLibnodeTail = "\\Binaries\\Native\\Windows\\X64\\libnode.dll";

// The Node-API build runs in the main thread and in every worker thread, all sharing this
// state: a call reads the bound pair once, so that no call ever mixes the functions of two
// bindings, and pairs are kept in a list that only grows, one entry per distinct pair, so
// that rebinding again and again takes no more memory.
struct KnownCore {
    NativeCore core;
    const KnownCore* next;
};
std::atomic<const KnownCore*> knownCores{nullptr};
std::atomic<const NativeCore*> boundCore{nullptr};

// The kept record of this pair of functions: the one already in the list, or one added now.
const NativeCore* KnownPair(NativeCoreFunction sendCommand, NativeCoreFunction readResponse,
                            const NativeCallFunctions& calls) {
    const KnownCore* head = knownCores.load(std::memory_order_acquire);
    for (;;) {
        for (const KnownCore* known = head; known != nullptr; known = known->next) {
            if (known->core.sendCommand == sendCommand && known->core.readResponse == readResponse &&
                known->core.calls.call == calls.call) {
                return &known->core;
            }
        }
        const auto* added = new KnownCore{{sendCommand, readResponse, calls}, head};
        // Another thread may have added pairs since `head` was read: then look again.
        if (knownCores.compare_exchange_strong(head, added, std::memory_order_acq_rel)) {
            return &added->core;
        }
        delete added;
    }
}

NativeLibraryHandle LoadNativeLibrary(const std::string& path) {
    // The loader takes a C string: a path with a NUL inside would silently load a shorter one.
    if (path.find('\0') != std::string::npos) {
        return nullptr;
    }
    return QuorvelNodejsPlatform::LoadNativeLibrary(path);
}

NativeCoreFunction FindNativeCoreFunction(NativeLibraryHandle library, const char* name) {
    return reinterpret_cast<NativeCoreFunction>(QuorvelNodejsPlatform::FindNativeFunction(library, name));
}

template <typename Function>
void Find(NativeLibraryHandle library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(QuorvelNodejsPlatform::FindNativeFunction(library, name));
}

NativeCallFunctions FindCallFunctions(NativeLibraryHandle library) {
    NativeCallFunctions calls{};
    Find(library, "QuorvelNativeCall", calls.call);
    Find(library, "QuorvelNativeResultRelease", calls.releaseResult);
    Find(library, "QuorvelNativeCancelCreate", calls.createCancel);
    Find(library, "QuorvelNativeCancelCall", calls.cancel);
    Find(library, "QuorvelNativeCancelRelease", calls.releaseCancel);
    Find(library, "QuorvelNativeSetCppErrorLog", calls.setCppErrorLog);
    return calls.Complete() ? calls : NativeCallFunctions{};
}

}  // namespace

std::optional<Failure> BindNativeCore(const std::string& baseDirectory) {
    // The native core imports libnode.dll, so that one has to be in the process first.
    const std::string libnodePath = baseDirectory + kLibnodeTail;
    if (LoadNativeLibrary(libnodePath) == nullptr) {
        return Failure{ErrorClass::Error, std::string("libnode.dll library not found in: ") + " " + libnodePath};
    }
    const std::string nativeLibraryPath = baseDirectory + kNativeLibraryTail;
    const NativeLibraryHandle nativeLibrary = LoadNativeLibrary(nativeLibraryPath);
    if (nativeLibrary == nullptr) {
        return Failure{ErrorClass::Error, std::string("Native library not found in: ") + " " + nativeLibraryPath};
    }
    const NativeCore* core = KnownPair(FindNativeCoreFunction(nativeLibrary, "SendCommand"),
                                       FindNativeCoreFunction(nativeLibrary, "ReadResponse"),
                                       FindCallFunctions(nativeLibrary));
    boundCore.store(core, std::memory_order_release);
    if (core->sendCommand == nullptr || core->readResponse == nullptr) {
        return Failure{ErrorClass::Error, "Proper functions not found in native library"};
    }
    return std::nullopt;
}

const NativeCore* BoundNativeCore() {
    return boundCore.load(std::memory_order_acquire);
}

std::optional<Failure> CheckRequest(const NativeCore* core, std::size_t length) {
    if (core == nullptr || core->sendCommand == nullptr || core->readResponse == nullptr) {
        return Failure{ErrorClass::Error, "Native library not initialized: call initializeTransmitter first."};
    }
    if (length > INT_MAX) {
        return Failure{ErrorClass::RangeError, "Message of " + std::to_string(length) +
                                                   " bytes is too long for the native library (at most " +
                                                   std::to_string(INT_MAX) + ")."};
    }
    return std::nullopt;
}

std::optional<Failure> Exchange(const NativeCore& core, unsigned char* request, std::size_t length,
                                Response& response) {
    const int announced = core.sendCommand(request, static_cast<int>(length));
    if (announced < 0) {
        return Failure{ErrorClass::Error, "Quorvel native error code: " + std::to_string(announced)};
    }
    const auto responseLength = static_cast<std::size_t>(announced);
    if (responseLength > kMaxResponseLength) {
        return Failure{ErrorClass::RangeError, "Response of " + std::to_string(responseLength) +
                                                   " bytes is too long for a JavaScript array (at most " +
                                                   std::to_string(kMaxResponseLength) + ")."};
    }
    // Even a response of length 0 is read into a real buffer: the native core gets no null pointer.
    unsigned char* bytes = response.buffer.Get(responseLength);
    const int delivered = core.readResponse(bytes, announced);
    if (delivered < announced) {
        return Failure{ErrorClass::Error, "Short response from native library: SendCommand announced " +
                                              std::to_string(announced) + " bytes, ReadResponse delivered " +
                                              std::to_string(delivered) + "."};
    }
    response.bytes = bytes;
    response.length = responseLength;
    return std::nullopt;
}

}  // namespace QuorvelNodejsAddon
