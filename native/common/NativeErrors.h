#pragma once

// The native core's error codes: what SendCommand returns when it has no response. The same
// numbers travel back from a remote host, so a caller sees one table whichever route it took.
namespace QuorvelNS::Native {

enum NativeError : int {
    BadArguments = -1,           // null message, fewer bytes than a header, bad ReadResponse buffer
    NoBridge = -2,               // no bridge for the runtime in header byte 0
    BridgeNotLoadable = -3,      // the bridge library or its entry point could not be loaded
    BridgeFailed = -4,           // the bridge failed the request
    UnknownConnectionType = -5,  // header byte 2 names no route
    HostUnreachable = -6,        // no connection to the host (down, refused, TLS handshake failed)
    RefusedByHost = -7,          // the host refused the call (token, allow-list, size, concurrency)
    DeadlineExceeded = -8,       // no answer within the call's deadline
    CoreMisconfigured = -9,      // the client configuration or the remote transport is unusable
    Cancelled = -10,             // the caller cancelled the call (QuorvelNativeCall only)
};

}  // namespace QuorvelNS::Native
