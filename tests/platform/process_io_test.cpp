#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/process_io.hpp"

namespace platform::process_io {
namespace {

TEST(ProcessIoTest, WriteToAVanishedReaderIsAnErrorNotASignal) {
  repair_standard_descriptors();  // ignores SIGPIPE
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const auto written = write_all(fds[1], std::string(100000, 'x'));
  ::close(fds[1]);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Broken pipe");
}

TEST(ProcessIoTest, WritesEverythingThroughShortWrites) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string payload(200000, 'y');  // larger than a pipe buffer
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(n));
  });
  EXPECT_TRUE(write_all(fds[1], payload));
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(received, payload);
}

}  // namespace
}  // namespace platform::process_io
