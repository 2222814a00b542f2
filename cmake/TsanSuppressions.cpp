// Linked into every executable of a ThreadSanitizer build. Debian's gRPC, protobuf, Abseil and OpenSSL
// are not instrumented, so the sanitizer sees their threads synchronise through atomics it
// cannot see and reports races inside them; reports with a frame in those libraries are not ours.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libgrpc.so\n"
           "race:libgrpc++.so\n"
           "race:libgpr.so\n"
           "race:libabsl_\n"
           "race:libprotobuf.so\n"
           "race:libssl.so\n"
           "race:libcrypto.so\n"
           "deadlock:libgrpc.so\n"
           "deadlock:libabsl_\n"
           "called_from_lib:libgrpc.so\n"
           "called_from_lib:libgpr.so\n";
}
