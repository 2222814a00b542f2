/* A native core for the package benchmarks that echoes every request, through SendCommand /
 * ReadResponse and through QuorvelNativeCall alike, so that `send` through the package and the
 * raw addon call are measured without a bridge behind them. */
#include <stdlib.h>
#include <string.h>

#include "QuorvelNativeCall.h"

static unsigned char waiting[4096];
static int waitingLength;

int SendCommand(unsigned char* message, int length) {
    waitingLength = length <= (int)sizeof waiting ? length : 0;
    memcpy(waiting, message, (size_t)waitingLength);
    return waitingLength;
}

int ReadResponse(unsigned char* buffer, int size) {
    const int count = size < waitingLength ? size : waitingLength;
    memcpy(buffer, waiting, (size_t)count);
    return count;
}

QuorvelNativeResult QuorvelNativeCall(const unsigned char* message, int length, int deadlineMs,
                                      QuorvelNativeCancel* cancel) {
    (void)deadlineMs;
    (void)cancel;
    QuorvelNativeResult result = {length, malloc((size_t)length), NULL};
    if (result.response != NULL) memcpy(result.response, message, (size_t)length);
    return result;
}

void QuorvelNativeResultRelease(QuorvelNativeResult* result) {
    free(result->response);
    free(result->error);
}

struct QuorvelNativeCancel {
    int cancelled;
};

QuorvelNativeCancel* QuorvelNativeCancelCreate(void) { return calloc(1, sizeof(QuorvelNativeCancel)); }
void QuorvelNativeCancelCall(QuorvelNativeCancel* cancel) { cancel->cancelled = 1; }
void QuorvelNativeCancelRelease(QuorvelNativeCancel* cancel) { free(cancel); }
int QuorvelNativeSetCppErrorLog(int dailyLog) { return dailyLog - dailyLog; }
