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

/* Frees what an answer holds. */
void QuorvelTransportRelease(QuorvelTransportAnswer* answer);
typedef void (*QuorvelTransportReleaseFn)(QuorvelTransportAnswer*);

#ifdef __cplusplus
}
#endif

#endif
