// Cost of one request through the Go bridge's C entry point, next to the bare cost of
// calling an empty exported Go function from C. Both libraries are loaded with RTLD_LAZY
// alone, as a native core loads bridges. Not run by the tests:
//   quorvel-go-bench <libQuorvelGoRuntime.so> <sample plug-in> <libQuorvelEmptyExport.so>
//       --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QuorvelWireBuilder.h"

namespace {

// Mirrors the struct cgo returns for an exported function with two results. It comes back by
// value, so the field order and types have to match the library's. The caller owns r0 and releases
// it with free; null means the request failed.
struct Answer {
    unsigned char* r0;
    int r1;
};
using EntryPoint = Answer (*)(unsigned char*, int);
using Empty = void (*)();

// Both are set in main before the benchmarks run, which call them without a check.
EntryPoint sendCommandReceiver;
Empty emptyExport;

// Copies the finished bytes into a vector so that the wire message can be freed here and the
// caller has nothing to release. The text is tagged as ASCII without being checked.
std::vector<unsigned char> request(unsigned char commandType, const std::string& text) {
    QuorvelWireMessage m = QuorvelWireHeader(QUORVEL_WIRE_RUNTIME_GO, 0, 0, 0, commandType);
    QuorvelWireAddStringBytes(&m, QUORVEL_WIRE_STRING_ASCII, text.data(), text.size());
    std::vector<unsigned char> bytes(m.bytes, m.bytes + m.length);
    QuorvelWireFree(&m);
    return bytes;
}

void BM_InvokeStaticMethodWithoutArguments(benchmark::State& state) {
    auto message = request(2, "Ping");
    for (auto _ : state) {
        Answer a = sendCommandReceiver(message.data(), static_cast<int>(message.size()));
        if (a.r0 == nullptr) {
            state.SkipWithError("the bridge refused the request");
            break;
        }
        // Freed on every pass, so the release belongs to the measured cost of a request.
        std::free(a.r0);
    }
}
BENCHMARK(BM_InvokeStaticMethodWithoutArguments);

void BM_EmptyExportedGoFunction(benchmark::State& state) {
    for (auto _ : state) {
        emptyExport();
    }
}
BENCHMARK(BM_EmptyExportedGoFunction);

// Ends the process with status 2 on failure, so callers can pass the result straight to dlsym. The
// handle stays open, which keeps the looked-up functions valid.
void* load(const char* path) {
    void* library = dlopen(path, RTLD_LAZY);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        std::exit(2);
    }
    return library;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(
            stderr,
            "usage: %s <libQuorvelGoRuntime.so> <sample plug-in> <libQuorvelEmptyExport.so> [benchmark flags]\n",
            argv[0]);
        return 2;
    }
    sendCommandReceiver = reinterpret_cast<EntryPoint>(dlsym(load(argv[1]), "SendCommandReceiver"));
    emptyExport = reinterpret_cast<Empty>(dlsym(load(argv[3]), "Empty"));
    // The plug-in request goes out once, before any benchmark, and its cost stays out of the
    // results.
    auto loadPlugin = request(1, argv[2]);
    Answer loaded = sendCommandReceiver(loadPlugin.data(), static_cast<int>(loadPlugin.size()));
    if (loaded.r0 == nullptr) {
        std::fprintf(stderr, "the bridge could not load %s\n", argv[2]);
        return 2;
    }
    std::free(loaded.r0);

    // Drops the three paths from the arguments. With "prog a b c --x", argc is 5; the program name
    // overwrites c, and the library sees two arguments, "prog --x". This has to follow the last
    // use of argv[3] above.
    argv[3] = argv[0];
    int benchmarkArgc = argc - 3;
    benchmark::Initialize(&benchmarkArgc, argv + 3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
