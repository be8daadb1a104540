#include "platform/workers.hpp"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <system_error>

namespace platform::workers {

std::size_t available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<std::size_t>(count) : 1;
}

// One call of run(): lives on the caller's stack, and every field is read and
// written under the pool's mutex. The caller leaves only after `unfinished`
// reached zero, and the last task to finish signals `done` before releasing the
// mutex, so no thread touches a batch after it is gone.
struct Pool::Batch {
  const std::function<void(std::size_t)>* task = nullptr;
  std::size_t count = 0;
  std::size_t next = 0;
  std::size_t unfinished = 0;
  bool failed = false;
  std::condition_variable done;
  Batch* later = nullptr;
};

Pool::Pool(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

Pool::~Pool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

bool Pool::claim(Batch& batch, std::size_t& index) {
  if (batch.next == batch.count) return false;
  index = batch.next++;
  if (batch.next == batch.count) {
    // Every task has started: the batch leaves the queue.
    Batch** link = &queue_;
    while (*link != &batch) link = &(*link)->later;
    *link = batch.later;
    if (queue_tail_ == &batch) {
      queue_tail_ = nullptr;
      for (Batch* b = queue_; b != nullptr; b = b->later) queue_tail_ = b;
    }
  }
  return true;
}

void Pool::execute(Batch& batch, std::size_t index) {
  bool threw = false;
  try {
    (*batch.task)(index);
  } catch (...) {
    threw = true;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (threw) batch.failed = true;
  if (--batch.unfinished == 0) batch.done.notify_one();
}

void Pool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || queue_ != nullptr; });
    if (queue_ == nullptr) return;
    Batch& batch = *queue_;
    std::size_t index = 0;
    claim(batch, index);  // a queued batch has an unstarted task
    lock.unlock();
    execute(batch, index);
    lock.lock();
  }
}

bool Pool::run(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (count == 0) return true;
  Batch batch;
  batch.task = &task;
  batch.count = count;
  batch.unfinished = count;
  std::unique_lock<std::mutex> lock(mutex_);
  (queue_tail_ ? queue_tail_->later : queue_) = &batch;
  queue_tail_ = &batch;
  const std::size_t helpers = std::min(count - 1, threads_.size());
  for (std::size_t i = 0; i < helpers; ++i) wake_.notify_one();
  std::size_t index = 0;
  while (claim(batch, index)) {
    lock.unlock();
    execute(batch, index);
    lock.lock();
  }
  batch.done.wait(lock, [&batch] { return batch.unfinished == 0; });
  return !batch.failed;
}

Pool& process_pool() {
  // Never destroyed: destroying it at exit would join threads that may be in
  // use by a thread other than the one calling exit().
  static Pool* const pool = new Pool(available_processors() - 1);
  return *pool;
}

}  // namespace platform::workers
