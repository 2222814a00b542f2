// Cost of one LoadLibrary round trip through Receiver::SendCommand for a library that is
// already loaded, next to the bare dlopen call that it wraps.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <memory>

#include "../WireBytes.h"
#include "core/receiver/QuorvelCppRuntime.h"

namespace {

void LoadLibraryThroughReceiver(benchmark::State& state) {
    std::unique_ptr<QuorvelNS::Cpp::Core::Interfaces::ICppReceiver> receiver(CreateCppReceiver());
    wire::Bytes request = wire::join({wire::header(wire::cpp, wire::loadLibrary), wire::text(QUORVEL_FIXTURE_LOADABLE)});
    dlopen(QUORVEL_FIXTURE_LOADABLE, RTLD_LAZY);
    for (auto _ : state) {
        benchmark::DoNotOptimize(receiver->SendCommand(request.data(), static_cast<int>(request.size())));
    }
}
BENCHMARK(LoadLibraryThroughReceiver);

void BareDlopen(benchmark::State& state) {
    dlopen(QUORVEL_FIXTURE_LOADABLE, RTLD_LAZY);
    for (auto _ : state) {
        benchmark::DoNotOptimize(dlopen(QUORVEL_FIXTURE_LOADABLE, RTLD_LAZY));
        benchmark::DoNotOptimize(dlerror());
    }
}
BENCHMARK(BareDlopen);

}  // namespace

BENCHMARK_MAIN();
