/*
 * Checks the worker pool's contract for pools of zero, one and three threads, with batches of up
 * to 64 tasks. Every index passed to run must execute exactly once, and a zero-thread pool runs
 * its tasks on the calling thread. A throwing task makes only its own batch report false. Several
 * threads may submit to one pool at once, and process_pool returns one shared instance with one
 * thread fewer than the processor count.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/workers.hpp"

namespace platform::workers {
namespace {

// Runs `count` tasks that each count their own runs; true if every task ran
// exactly once.
bool each_runs_once(Pool& pool, std::size_t count) {
  // std::atomic can be neither copied nor moved, so the vector is sized once at construction. Each
  // index has its own counter, so a skipped or repeated index shows up as a count other than 1.
  std::vector<std::atomic<int>> runs(count);
  EXPECT_TRUE(pool.run(count, [&runs](std::size_t i) { ++runs[i]; }));
  for (const auto& r : runs)
    if (r.load() != 1) return false;
  return true;
}

TEST(WorkersTest, EveryTaskRunsOnceForAnyPoolAndBatchSize) {
  EXPECT_GE(available_processors(), 1u);
  // Zero threads covers the caller-only path, and a count of 0 checks that an empty batch still
  // returns true.
  for (std::size_t threads : {0u, 1u, 3u}) {
    Pool pool(threads);
    EXPECT_EQ(pool.threads(), threads);
    for (std::size_t count : {0u, 1u, 2u, 5u, 64u}) EXPECT_TRUE(each_runs_once(pool, count)) << threads << " " << count;
  }
}

TEST(WorkersTest, APoolWithoutThreadsRunsOnTheCaller) {
  Pool pool(0);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::thread::id> ran_on(4);
  EXPECT_TRUE(pool.run(ran_on.size(), [&ran_on](std::size_t i) { ran_on[i] = std::this_thread::get_id(); }));
  for (const auto& id : ran_on) EXPECT_EQ(id, caller);
}

TEST(WorkersTest, AThrowingTaskFailsOnlyItsBatch) {
  for (std::size_t threads : {0u, 1u, 3u}) {
    Pool pool(threads);
    std::atomic<int> ran{0};
    EXPECT_FALSE(pool.run(6, [&ran](std::size_t i) {
      // Index 2 throws, so of the 6 tasks the other 5 must still increment ran, and run must
      // return false.
      if (i == 2) throw std::runtime_error("task failed");
      ++ran;
    }));
    EXPECT_EQ(ran.load(), 5) << threads;  // the other tasks still ran
    // A fresh batch afterwards must succeed, so the failure stays with its own batch and does not
    // carry into later calls.
    EXPECT_TRUE(each_runs_once(pool, 8)) << threads;
  }
}

TEST(WorkersTest, SeveralCallersShareOnePool) {
  Pool pool(2);
  std::atomic<int> failures{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 4; ++c)
    callers.emplace_back([&pool, &failures, c] {
      for (int round = 0; round < 50; ++round) {
        std::vector<int> out(7, 0);
        const bool ok = pool.run(out.size(), [&out, c](std::size_t i) {
          // Only caller 0 throws, at index 3, so ok must be false for c == 0 and true for every
          // other caller; a failure leaking between concurrent batches breaks that split.
          if (i == 3 && c == 0) throw std::runtime_error("only the first caller's batches fail");
          out[i] = static_cast<int>(i) * c;
        });
        // Counts a failure whenever ok disagrees with the expectation: true for caller 0, or false
        // for any other caller.
        if (ok == (c == 0)) ++failures;
        for (std::size_t i = 0; i < out.size(); ++i)
          if (i != 3 && out[i] != static_cast<int>(i) * c) ++failures;
      }
    });
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(WorkersTest, TheProcessPoolLeavesOneProcessorToTheCaller) {
  Pool& pool = process_pool();
  EXPECT_EQ(&pool, &process_pool());
  // With 8 processors this expects 7 threads; the batch below uses the processor count plus 3 so
  // there are more tasks than threads.
  EXPECT_EQ(pool.threads(), available_processors() - 1);
  EXPECT_TRUE(each_runs_once(pool, available_processors() + 3));
}

}  // namespace
}  // namespace platform::workers
