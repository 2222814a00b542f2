// Replaces the global operator new of the benchmark executable so that benchmarks can
// report allocations per operation.
#include "CountingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Constant-initialised, so it is ready for allocations made during static initialisation.
std::atomic<uint64_t> allocations{0};
}

uint64_t AllocationsSoFar() {
    return allocations.load(std::memory_order_relaxed);
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    // Forwards without counting, since the plain form already adds one; counting here too would
    // record each array twice.
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // Counts and allocates by itself because a noexcept function has to hand back null on failure,
    // where the throwing form raises bad_alloc.
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    // Passing the tag on selects the nothrow overload above, which does the counting.
    return operator new(size, tag);
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete[](void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
