// Linked into every executable of a ThreadSanitizer build. Debian's gRPC (and its upb), protobuf, Abseil
// and OpenSSL are not instrumented, so the sanitizer sees their threads synchronise through atomics it
// cannot see and reports races inside them; reports with a frame in those libraries are not ours.
// The same holds for the Go bridge: the Go runtime reuses memory it mapped on another thread,
// synchronised by Go code the sanitizer does not see (Go code is checked by go test -race).
// gRPC's header code compiled into our programs reads the status text of a call that another
// thread, polling for it inside libgrpc, received and handed over there. Likewise a health watch's
// response: a write started before gRPC has bound the watch is serialised later on a gRPC thread, and
// the write's completion reaches the watch (whose lock orders every change we make) through libgrpc.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libgrpc.so\n"
           "race:libgrpc++.so\n"
           "race:libgpr.so\n"
           "race:libabsl_\n"
           "race:libprotobuf.so\n"
           "race:libupb.so\n"
           "race:libssl.so\n"
           "race:libcrypto.so\n"
           "race:libQuorvelGoRuntime.so\n"
           "race:grpc::internal::CallOpClientRecvStatus::FinishOp\n"
           "race:grpc::health::v1::HealthCheckResponse::_internal_set_status\n"
           "deadlock:libgrpc.so\n"
           "deadlock:libabsl_\n"
           "called_from_lib:libgrpc.so\n"
           "called_from_lib:libgpr.so\n";
}
