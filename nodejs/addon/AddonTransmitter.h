// What both builds of the addon share beneath their JavaScript binding (the V8 build and the
// Node-API build): the process-wide native core connection, the exchange of one message with
// it, and every error text. No Node.js header is needed here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace QuorvelNodejsAddon {

// The JavaScript error class a failure is thrown as.
enum class ErrorClass { TypeError, RangeError, Error };

struct Failure {
    ErrorClass errorClass;
    std::string message;
};

inline constexpr const char* kWrongArgumentsMessage = "Wrong number of arguments or wrong argument types.";
inline constexpr const char* kNotATypedArrayMessage = "sendCommand expects a typed array holding the message bytes.";

// The longest response sendCommand returns: one element short of the longest array V8 can
// build (FixedArray::kMaxLength on 64-bit, 134,217,725 elements), so that no version of V8
// ends the process trying. A longer response is refused before anything is allocated for it.
inline constexpr std::size_t kMaxResponseLength = 134'217'724;

// initializeTransmitter: loads libnode.dll and then the native core library from below
// `baseDirectory` and binds SendCommand and ReadResponse. Each step stores its result at once,
// so a failing call leaves in place what it did not reach.
std::optional<Failure> InitializeTransmitter(const std::string& baseDirectory);

// The first check of a request of `length` bytes (length > 0): a native core is bound and the
// length fits its int parameter.
std::optional<Failure> CheckRequest(std::size_t length);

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

using RequestBuffer = ScratchBuffer<unsigned char, struct RequestUse>;

// A response as the native core delivered it: `length` bytes at `bytes`.
struct Response {
    ScratchBuffer<unsigned char, struct ResponseUse> buffer;
    const unsigned char* bytes = nullptr;
    std::size_t length = 0;
};

// Hands the `length` bytes at `request` (checked by CheckRequest) to the native core and reads
// the response.
std::optional<Failure> Exchange(unsigned char* request, std::size_t length, Response& response);

}  // namespace QuorvelNodejsAddon
