#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

// Every operator new of this executable is counted, so a benchmark can report how many heap
// allocations one operation makes.
namespace QuorvelBench {

uint64_t AllocationsSoFar();

// Counts the allocations made between construction and Report, per benchmark iteration.
class AllocationCount {
public:
    AllocationCount() : start(AllocationsSoFar()) {}

    void Report(benchmark::State& state, int64_t operationsPerIteration = 1) const {
        const double operations = static_cast<double>(state.iterations()) * static_cast<double>(operationsPerIteration);
        state.counters["allocs_per_op"] =
            operations == 0 ? 0.0 : static_cast<double>(AllocationsSoFar() - start) / operations;
    }

private:
    uint64_t start;
};

// Lets run.sh report a row per value (or per other unit) instead of per iteration.
inline void ReportOperations(benchmark::State& state, int64_t operationsPerIteration) {
    state.counters["ops_per_iteration"] = static_cast<double>(operationsPerIteration);
}

}  // namespace QuorvelBench
