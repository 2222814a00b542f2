/*
 * Puts recording functions in front of the transmitter's two function pointers and keeps copies of
 * the latest request and response.
 */
#include "WireTap.h"

#include <algorithm>

#include "common/TransmitterWrapper.h"

namespace {

using NativeFunction = int (*)(unsigned char*, int);

NativeFunction nativeSendCommand = nullptr;
NativeFunction nativeReadResponse = nullptr;
std::vector<unsigned char> lastRequest;
std::vector<unsigned char> lastResponse;

int RecordingSendCommand(unsigned char* message, int length) {
    lastRequest.assign(message, message + std::max(length, 0));
    // Otherwise a failed send would leave the previous exchange's response on show.
    lastResponse.clear();
    return nativeSendCommand(message, length);
}

int RecordingReadResponse(unsigned char* buffer, int size) {
    const int copied = nativeReadResponse(buffer, size);
    // A negative error code is clamped to 0 and leaves an empty response.
    lastResponse.assign(buffer, buffer + std::clamp(copied, 0, size));
    return copied;
}

}  // namespace

namespace WireTap {

void Install() {
    // A second install would save the recorder as the native function, and it would call itself
    // without end.
    if (SendCommand_Fn == &RecordingSendCommand) {
        return;
    }
    nativeSendCommand = SendCommand_Fn;
    nativeReadResponse = ReadResponse_Fn;
    SendCommand_Fn = &RecordingSendCommand;
    ReadResponse_Fn = &RecordingReadResponse;
}

const std::vector<unsigned char>& LastRequest() {
    return lastRequest;
}
const std::vector<unsigned char>& LastResponse() {
    return lastResponse;
}

}  // namespace WireTap
