/*
 * Tests write_all on pipes and the process's fault handling. A write whose reader has gone must
 * come back as a failed result carrying the system message instead of killing the process, and a
 * payload larger than the pipe buffer must arrive whole across short writes. Death tests show that
 * once install_fault_handlers has run, abort, a failed assert, terminate and an exception leaving
 * a thread each end the process with status 101 and an "internal fault" line on standard error.
 * end_on_exception names the exception's type when it is given one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cassert>
#include <cstdlib>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <thread>

#include "platform/process_io.hpp"

namespace platform::process_io {
namespace {

TEST(ProcessIoTest, WriteToAVanishedReaderIsAnErrorNotASignal) {
  // Without SIGPIPE ignored, writing to a pipe with no reader would end the test by signal rather
  // than returning EPIPE.
  repair_standard_descriptors();  // ignores SIGPIPE
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  // The read end is already closed, so the first write fails.
  const auto written = write_all(fds[1], std::string(100000, 'x'));
  ::close(fds[1]);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Broken pipe");
}

TEST(ProcessIoTest, WritesEverythingThroughShortWrites) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Past pipe capacity, the writes block and return short counts until the reader thread drains
  // them, so the reader must run at the same time.
  const std::string payload(200000, 'y');  // larger than a pipe buffer
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(n));
  });
  EXPECT_TRUE(write_all(fds[1], payload));
  ::close(fds[1]);
  // read sees end-of-file only once the write end is closed, so the close must come before this
  // join or the join hangs.
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(received, payload);
}

// Every internal fault ends the process with status 101 and a report on
// standard error, once the handlers are installed.
TEST(ProcessIoDeathTest, InternalFaultsEndWithStatus101) {
  // The threadsafe style re-runs the binary for each death test, which suits the last case because
  // it starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Fault {
    const char* name;
    std::function<void()> raise;
    const char* report;  // regular expression over standard error
  };
  const Fault faults[] = {
      {"abort", [] { std::abort(); }, "internal fault: aborted"},
      {"failed assert",
       [] {
         // volatile makes the condition a runtime read. A failed assert calls abort, so the report
         // matches the abort case.
         volatile bool broken = true;
         assert(!broken);
       },
       "internal fault: aborted"},
      {"terminate", [] { std::terminate(); }, "internal fault: terminate called"},
      {"exception escaping a thread", [] { std::thread([] { throw std::bad_alloc(); }).join(); },
       "internal fault: terminate called"},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    // The handlers are installed inside the dying child, so the test process itself keeps default
    // behaviour.
    EXPECT_EXIT(
        {
          install_fault_handlers();
          fault.raise();
        },
        ::testing::ExitedWithCode(kAbnormalExitStatus), fault.report);
  }
}

TEST(ProcessIoDeathTest, CaughtExceptionIsNamedInTheReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::bad_alloc exhausted;
  EXPECT_EXIT(end_on_exception(&exhausted), ::testing::ExitedWithCode(101),
              "internal fault: uncaught exception: std::bad_alloc");
  // With nullptr there is no exception to name, so the report stops after "uncaught exception".
  EXPECT_EXIT(end_on_exception(nullptr), ::testing::ExitedWithCode(101), "internal fault: uncaught exception");
}

}  // namespace
}  // namespace platform::process_io
