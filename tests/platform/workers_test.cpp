#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "platform/workers.hpp"

namespace platform::workers {
namespace {

TEST(WorkersTest, RunsEveryChunkAndJoins) {
  std::vector<int> results(5, 0);
  std::vector<std::function<void()>> tasks;
  for (int i = 0; i < 5; ++i) tasks.push_back([&results, i] { results[i] = i * i; });
  EXPECT_TRUE(run_scoped(tasks));
  EXPECT_EQ(results, (std::vector<int>{0, 1, 4, 9, 16}));
  EXPECT_GE(available_processors(), 1u);
}

TEST(WorkersTest, ReportsAFailedWorker) {
  std::atomic<int> ran{0};
  std::vector<std::function<void()>> tasks{[&] { ++ran; }, [] { throw std::runtime_error("x"); }, [&] { ++ran; }};
  EXPECT_FALSE(run_scoped(tasks));
  EXPECT_EQ(ran.load(), 2);
}

}  // namespace
}  // namespace platform::workers
