/* The native core's call with a deadline and cancellation, beside SendCommand, ReadResponse and
 * QuorvelNativeLastError (which stay as they are). One call gives back its code, response and
 * error text together, so nothing waits in the calling thread and any thread may make it.
 * The core owns what it gives back until the caller hands it back with the matching release
 * function: the caller may use another allocator. */
#ifndef QUORVEL_NATIVE_CALL_H
#define QUORVEL_NATIVE_CALL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Returned by QuorvelNativeCall when the caller cancelled the call. */
#define QUORVEL_NATIVE_CANCELLED (-10)

/* A cancellation handle: made by the caller, cancelled from any thread at any time (also before
 * the call starts, or twice), released after the call that used it has returned. */
typedef struct QuorvelNativeCancel QuorvelNativeCancel;

/* code > 0: the length of `response`; code <= 0: one of the core's error codes (or
 * QUORVEL_NATIVE_CANCELLED) with `error` a NUL-terminated text. Fields that do not apply are null. */
typedef struct QuorvelNativeResult {
    int code;
    unsigned char* response;
    char* error;
} QuorvelNativeResult;

/* Null when out of memory. */
QuorvelNativeCancel* QuorvelNativeCancelCreate(void);
void QuorvelNativeCancelCall(QuorvelNativeCancel* cancel);
void QuorvelNativeCancelRelease(QuorvelNativeCancel* cancel);

/* Routes `message` as SendCommand does. `deadlineMs` > 0 replaces the configured deadline of a
 * remote call (0: the configured one; negative: -1). `cancel` may be null. A remote call is
 * cancelled on the wire, so the host sees it; an in-memory call that has not started yet is
 * not started, one that runs is carried out to its end (a bridge call cannot be interrupted),
 * and neither the deadline nor a cancellation stops it. Thread-safe; never throws. */
QuorvelNativeResult QuorvelNativeCall(const unsigned char* message, int length, int deadlineMs,
                                      QuorvelNativeCancel* cancel);
void QuorvelNativeResultRelease(QuorvelNativeResult* result);

/* The C++ bridge's error sink in this process: 0 installs one that drops each message (no
 * file, no standard error line, no pause), 1 puts the bridge's daily log back. Loads the C++
 * bridge if it is not loaded yet. 0 on success, -3 when the bridge or its sink cannot be found. */
int QuorvelNativeSetCppErrorLog(int dailyLog);

#ifdef __cplusplus
}
#endif

#endif
