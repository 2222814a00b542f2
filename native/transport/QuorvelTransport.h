/* The plain C interface between the native core and its remote transport
 * (libQuorvelNativeTransport.so), which the core opens on its first remote request.
 * No C++ type crosses it. The transport owns every answer it gives until the caller hands
 * it back with QuorvelTransportRelease: the two libraries may be bound to different
 * allocators (the transport is opened with RTLD_DEEPBIND), so neither frees the other's memory. */
#ifndef QUORVEL_TRANSPORT_H
#define QUORVEL_TRANSPORT_H

#ifdef __cplusplus
extern "C" {
#endif

/* code > 0: the length of `response`; code <= 0: one of the native core's error codes, with
 * `error` a NUL-terminated text for the caller. Fields that do not apply are null. */
typedef struct QuorvelTransportAnswer {
    int code;
    unsigned char* response;
    char* error;
} QuorvelTransportAnswer;

/* Carries one message with connection type TCP to the host at its header's IPv4 address and
 * port, or to the hosts of that destination's route, and waits for the answer. Thread-safe;
 * never throws. */
QuorvelTransportAnswer QuorvelTransportSend(const unsigned char* message, int length);
typedef QuorvelTransportAnswer (*QuorvelTransportSendFn)(const unsigned char*, int);

/* The core's side of one call's cancellation. The transport attaches its call once the call
 * exists: attach returns 0 when the caller has cancelled already (the transport then sends
 * nothing), otherwise 1, and from then on a cancellation calls `cancel(call)` (on any thread).
 * detach ends that before the call's state goes away. */
typedef struct QuorvelTransportCancel {
    int (*attach)(struct QuorvelTransportCancel* self, void (*cancel)(void* call), void* call);
    void (*detach)(struct QuorvelTransportCancel* self);
} QuorvelTransportCancel;

/* deadlineMs > 0 replaces the configured deadline; cancel may be null. */
typedef struct QuorvelTransportOptions {
    int deadlineMs;
    QuorvelTransportCancel* cancel;
} QuorvelTransportOptions;

/* QuorvelTransportSend with a per-call deadline and cancellation. A cancelled call ends with
 * -10, and the host sees the cancellation. */
QuorvelTransportAnswer QuorvelTransportSendWith(const unsigned char* message, int length,
                                                const QuorvelTransportOptions* options);
typedef QuorvelTransportAnswer (*QuorvelTransportSendWithFn)(const unsigned char*, int,
                                                             const QuorvelTransportOptions*);

/* Frees what an answer holds. */
void QuorvelTransportRelease(QuorvelTransportAnswer* answer);
typedef void (*QuorvelTransportReleaseFn)(QuorvelTransportAnswer*);

#ifdef __cplusplus
}
#endif

#endif
