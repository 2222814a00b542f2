// The addon's own threads for sendAsync: calls that hang (a host that stopped answering) must
// never take the threads libuv's pool gives fs and dns. A thread is started when a call finds
// none idle, up to kMaxCallThreads; an idle thread waits on its own semaphore, and a call goes
// straight to the thread that became idle last. Process-wide, shared by the main thread and
// every worker. pthreads on both systems: MinGW-w64's win32 thread model has no std::thread,
// and its winpthreads is linked in statically.
#pragma once

#include <cstddef>

namespace QuorvelNodejsAddon {

inline constexpr std::size_t kMaxCallThreads = 16;

using CallWork = void (*)(void* job);

// Runs work(job) on one of the pool's threads, at once when one is idle or can be started,
// otherwise after the calls before it. False when no thread exists and none can be started.
bool SubmitCall(CallWork work, void* job);

}  // namespace QuorvelNodejsAddon
