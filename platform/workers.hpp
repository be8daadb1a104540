#pragma once
// Worker threads for chunked, read-only work: a pool whose threads are started
// once and then wait for batches. The thread that submits a batch works on it
// too and returns only when every task of the batch has finished, so the tasks
// may borrow the caller's data; a pool without threads runs everything on the
// caller.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::workers {

// Processors this process may run on (sched_getaffinity), 1 when unknown.
std::size_t available_processors();

class Pool {
 public:
  // Starts up to `threads` worker threads; if the system refuses one, the pool
  // keeps those it has (the callers then do more of the work themselves).
  explicit Pool(std::size_t threads);
  // Stops and joins the workers. No batch may be running.
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  std::size_t threads() const { return threads_.size(); }

  // Runs task(0) .. task(count - 1), each exactly once, on the workers and on
  // the calling thread, and returns when all have finished. Returns false if a
  // task threw; the other tasks still run and the pool stays usable. Safe to
  // call from several threads at once.
  bool run(std::size_t count, const std::function<void(std::size_t)>& task);

 private:
  struct Batch;
  void work();
  // Takes the next unstarted task of `batch` (lock held); false when none is left.
  bool claim(Batch& batch, std::size_t& index);
  // Runs one claimed task and records its end (lock not held).
  void execute(Batch& batch, std::size_t index);

  std::mutex mutex_;
  std::condition_variable wake_;
  Batch* queue_ = nullptr;  // batches with unstarted tasks, oldest first
  Batch* queue_tail_ = nullptr;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The process's pool: available_processors() - 1 workers (the caller is the
// last one), started by the first call and never stopped; its idle workers
// simply wait until the process ends, so exit() neither joins nor destroys it.
Pool& process_pool();

}  // namespace platform::workers
