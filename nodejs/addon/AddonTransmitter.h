// What both builds of the addon share beneath their JavaScript binding (the V8 build and the
// Node-API build): the two functions' steps, the process-wide native core connection, the
// exchange of one message with it, and every error text. A front end only converts between
// its engine's values and bytes, through a small call object (see InitializeTransmitter and
// SendCommand below). No Node.js header is needed here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelNativeCall.h"

namespace QuorvelNodejsAddon {

// The JavaScript error class a failure is thrown as.
enum class ErrorClass { TypeError, RangeError, Error };

struct Failure {
    ErrorClass errorClass;
    std::string message;
};

// The longest response sendCommand returns: one element short of the longest array V8 can
// build (FixedArray::kMaxLength on 64-bit, 134,217,725 elements), so that no version of V8
// ends the process trying. A longer response is refused before anything is allocated for it.
inline constexpr std::size_t kMaxResponseLength = 134'217'724;

// The core's call with a deadline and cancellation (QuorvelNativeCall.h), for send and
// sendAsync; all null for a core that predates it.
struct NativeCallFunctions {
    QuorvelNativeResult (*call)(const unsigned char*, int, int, QuorvelNativeCancel*);
    void (*releaseResult)(QuorvelNativeResult*);
    QuorvelNativeCancel* (*createCancel)();
    void (*cancel)(QuorvelNativeCancel*);
    void (*releaseCancel)(QuorvelNativeCancel*);
    int (*setCppErrorLog)(int);

    bool Complete() const {
        return call && releaseResult && createCancel && cancel && releaseCancel && setCppErrorLog;
    }
};

// The native core's two functions as one initializeTransmitter call found them (either may
// be null), and its call functions. Never freed: another thread's sendCommand may still be
// using a pair that a later call replaced.
struct NativeCore {
    int (*sendCommand)(unsigned char*, int);
    int (*readResponse)(unsigned char*, int);
    NativeCallFunctions calls;
};

// Loads libnode.dll and then the native core library from below `baseDirectory` and binds
// SendCommand and ReadResponse. A failed load leaves the earlier binding in place; functions
// are bound as found, null included. Safe to call from several threads at once.
std::optional<Failure> BindNativeCore(const std::string& baseDirectory);

// The binding of the last BindNativeCore that got as far as the functions; null before that.
// A call reads it once and uses that pair throughout, whatever other threads bind meanwhile.
const NativeCore* BoundNativeCore();

// The first check of a request of `length` bytes (length > 0): `core` has both functions and
// the length fits their int parameter.
std::optional<Failure> CheckRequest(const NativeCore* core, std::size_t length);

// Storage for one call. Up to kInlineCount elements it lives in the object itself (on the
// stack), so short messages cost neither an allocation nor a thread-local lookup; longer ones
// use a vector the calling thread keeps for its next call, given back when grown past
// kMaxKeptBytes. One kept vector per `Use` (a tag type), so that the buffers of one call are
// distinct.
template <typename T, typename Use>
class ScratchBuffer {
public:
    static constexpr std::size_t kInlineCount = 256;
    static constexpr std::size_t kMaxKeptBytes = 1 << 20;

    ScratchBuffer() {}
    ~ScratchBuffer() {
        if (kept_ != nullptr && kept_->capacity() * sizeof(T) > kMaxKeptBytes) {
            std::vector<T>().swap(*kept_);
        }
    }
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    // Room for `length` elements, and for one at least: never a null pointer.
    T* Get(std::size_t length) {
        if (length <= kInlineCount) {
            return inline_.items;
        }
        kept_ = &Kept();
        if (kept_->size() < length) {
            kept_->resize(length);
        }
        return kept_->data();
    }

private:
    static std::vector<T>& Kept() {
        thread_local std::vector<T> kept;
        return kept;
    }

    // Left uninitialised: the caller writes what it reads.
    union InlineItems {
        InlineItems() {}
        T items[kInlineCount];
    };

    InlineItems inline_;
    std::vector<T>* kept_ = nullptr;
};

// A response as the native core delivered it: `length` bytes at `bytes`.
struct Response {
    ScratchBuffer<unsigned char, struct ResponseUse> buffer;
    const unsigned char* bytes = nullptr;
    std::size_t length = 0;
};

// Hands the `length` bytes at `request` (checked by CheckRequest) to `core` and reads the
// response.
std::optional<Failure> Exchange(const NativeCore& core, unsigned char* request, std::size_t length, Response& response);

// initializeTransmitter(baseDirectory): returns false once the native core is bound. `Call`
// is the front end's view of one call, with these members (Result is what its callback gives
// back):
//   bool HasOneStringArgument()
//   bool ReadString(std::string& text)       the argument as UTF-8; false: an exception is pending
//   Result Return(bool value)
//   Result Throw(const Failure& failure)
//   Result Pending()                         return with the pending exception
template <typename Call>
auto InitializeTransmitter(Call& call) {
    if (!call.HasOneStringArgument()) {
        return call.Throw({ErrorClass::TypeError, "Wrong number of arguments or wrong argument types."});
    }
    std::string baseDirectory;
    if (!call.ReadString(baseDirectory)) {
        return call.Pending();
    }
    if (const auto failure = BindNativeCore(baseDirectory)) {
        return call.Throw(*failure);
    }
    return call.Return(false);
}

// sendCommand(typedArray): hands the message to the native core and returns the response
// message as an array of numbers 0..255, or -1 for an empty message. `Call` has, beside
// Throw and Pending above:
//   bool HasTypedArray()                     the first argument is a typed array
//   std::size_t MessageLength()              its number of elements
//   bool HoldsBytes()                        its elements are 8 bits wide (Uint8Array,
//                                            Int8Array, Uint8ClampedArray)
//   void CopyBytes(unsigned char* bytes, std::size_t length)
//   bool ElementAsUint32(std::size_t index, uint32_t& value)
//                                            ToUint32 of one element; false: an exception
//                                            is pending (BigInt elements)
//   Result Return(int value)
//   Result ReturnArray(const unsigned char* bytes, std::size_t length)
template <typename Call>
auto SendCommand(Call& call) {
    if (!call.HasTypedArray()) {
        return call.Throw({ErrorClass::TypeError, "sendCommand expects a typed array holding the message bytes."});
    }
    const std::size_t length = call.MessageLength();
    if (length == 0) {
        return call.Return(-1);
    }
    const NativeCore* core = BoundNativeCore();
    if (const auto failure = CheckRequest(core, length)) {
        return call.Throw(*failure);
    }
    // Typed arrays of 8-bit elements hold the bytes as they are; any other element keeps the
    // low 8 bits of its ToUint32 (Int8Array -1 -> 255, Uint16Array 258 -> 2).
    ScratchBuffer<unsigned char, struct RequestUse> requestBuffer;
    unsigned char* request = requestBuffer.Get(length);
    if (call.HoldsBytes()) {
        call.CopyBytes(request, length);
    } else {
        for (std::size_t i = 0; i < length; ++i) {
            uint32_t value = 0;
            if (!call.ElementAsUint32(i, value)) {
                return call.Pending();
            }
            request[i] = static_cast<unsigned char>(value & 0xFF);
        }
    }
    Response response;
    if (const auto failure = Exchange(*core, request, length, response)) {
        return call.Throw(*failure);
    }
    return call.ReturnArray(response.bytes, response.length);
}

}  // namespace QuorvelNodejsAddon
