#include "platform/workers.hpp"

#include <sched.h>

#include <exception>
#include <system_error>
#include <thread>

namespace platform::workers {

std::size_t available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<std::size_t>(count) : 1;
}

bool run_scoped(const std::vector<std::function<void()>>& tasks) {
  std::vector<std::thread> threads;
  std::vector<char> failed(tasks.size(), 0);
  threads.reserve(tasks.size());
  bool started = true;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    try {
      threads.emplace_back([&tasks, &failed, i] {
        try {
          tasks[i]();
        } catch (...) {
          failed[i] = 1;
        }
      });
    } catch (const std::system_error&) {
      started = false;
      break;
    }
  }
  for (auto& thread : threads) thread.join();
  if (!started) return false;
  for (const char f : failed)
    if (f) return false;
  return true;
}

}  // namespace platform::workers
