#pragma once
// Scoped worker threads: each chunk of work runs on its own thread, borrowing
// the caller's data read-only; all threads are joined before returning, in
// start order, on every path.

#include <cstddef>
#include <functional>
#include <vector>

namespace platform::workers {

// Processors this process may run on (sched_getaffinity), 1 when unknown.
std::size_t available_processors();

// Runs `tasks[i]()` on one thread per task and joins them in order. Returns
// false if a thread could not be started or a task threw (every started
// thread is still joined); the caller then treats the work as failed.
bool run_scoped(const std::vector<std::function<void()>>& tasks);

}  // namespace platform::workers
