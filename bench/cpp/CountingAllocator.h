#pragma once

#include <cstdint>

// Calls of the global operator new (every form) in this process so far. The benchmark
// executable replaces operator new to count them; C allocations (malloc) are not counted.
uint64_t AllocationsSoFar();
