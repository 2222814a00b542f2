// The C++ bridge's receiving side: a LoadLibrary round trip through CreateCppReceiver +
// SendCommand for a library that is already loaded, next to the bare dlopen + dlerror it
// wraps, and HeartBeat next to building its two-byte answer.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "core/protocol/CommandSerializer.h"
#include "core/receiver/QuorvelCppRuntime.h"

namespace {

using QuorvelNS::Cpp::Core::Command::Command;
using QuorvelNS::Cpp::Core::Definitions::CommandType;
using QuorvelNS::Cpp::Core::Definitions::ConnectionType;
using QuorvelNS::Cpp::Core::Definitions::Runtime;
using QuorvelNS::Cpp::Core::Interfaces::ICppReceiver;

// Loaded in every process that links the C++ standard library.
const char* const library = "libm.so.6";

// Reports the operator new calls made while the benchmark loop runs, per iteration, and
// one operation per iteration (every benchmark reports the same counters, as the CSV output
// of interleaved runs needs).
class AllocationsPerOperation {
public:
    explicit AllocationsPerOperation(benchmark::State& state) : state(state) {}
    ~AllocationsPerOperation() {
        count.Report(state);
        QuorvelBench::ReportOperations(state, 1);
    }

private:
    benchmark::State& state;
    QuorvelBench::AllocationCount count;
};

std::vector<unsigned char> loadLibraryRequest(std::deque<std::any> payload) {
    return QuorvelNS::Cpp::Core::Protocol::CommandSerializer().Encode(
        std::make_shared<Command>(Runtime::Cpp, CommandType::LoadLibrary, std::move(payload)), 0,
        ConnectionType::InMemory, ConnectionData{"0.0.0.0", 0});
}

void RoundTrip(benchmark::State& state, std::vector<unsigned char> request) {
    std::unique_ptr<ICppReceiver> receiver(CreateCppReceiver());
    dlopen(library, RTLD_LAZY);
    AllocationsPerOperation allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(receiver->SendCommand(request.data(), static_cast<int>(request.size())));
    }
}

// The common request: the library's name alone.
void LoadLibraryRoundTrip(benchmark::State& state) {
    RoundTrip(state, loadLibraryRequest({std::string(library)}));
}
BENCHMARK(LoadLibraryRoundTrip)->Name("cpp.loadlibrary.roundtrip");

// A request that has to be decoded: the name and a value the handler does not read.
void LoadLibraryRoundTripGeneral(benchmark::State& state) {
    RoundTrip(state, loadLibraryRequest({std::string(library), 0}));
}
BENCHMARK(LoadLibraryRoundTripGeneral)->Name("cpp.loadlibrary.roundtrip.general");

void BareDlopen(benchmark::State& state) {
    dlopen(library, RTLD_LAZY);
    AllocationsPerOperation allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(dlopen(library, RTLD_LAZY));
        benchmark::DoNotOptimize(dlerror());
    }
}
BENCHMARK(BareDlopen)->Name("cpp.loadlibrary.roundtrip/floor:dlopen");
BENCHMARK(BareDlopen)->Name("cpp.loadlibrary.roundtrip.general/floor:dlopen");

void HeartBeat(benchmark::State& state) {
    std::unique_ptr<ICppReceiver> receiver(CreateCppReceiver());
    AllocationsPerOperation allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(receiver->HeartBeat(nullptr, 0));
    }
}
BENCHMARK(HeartBeat)->Name("cpp.heartbeat");

void TwoByteVector(benchmark::State& state) {
    AllocationsPerOperation allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::vector<unsigned char>{0x31, 0x30});
    }
}
BENCHMARK(TwoByteVector)->Name("cpp.heartbeat/floor:two-byte-vector");

}  // namespace
