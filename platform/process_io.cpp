/*
 * Prepares the standard descriptors and fault routing at start-up, reads the request from standard
 * input under a size bound, and writes whole buffers out. Read and write errors come back as
 * Result values with the operating system's text, while SIGABRT, std::terminate and uncaught
 * exceptions go to end_abnormally, which reports on descriptor 2 and exits at once.
 */
#include "platform/process_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <exception>

#include "platform/files.hpp"

namespace platform::process_io {

void repair_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // Descriptors are repaired in the order 0, 1, 2, so all lower ones are open by now; a closed 1
    // or 2 left alone could be taken by a later open() and receive stream output.
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // open() takes the lowest free descriptor, which is `fd` here.
      const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
      }
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
}

Result<std::string, std::string> read_stdin(std::size_t limit) {
  std::string bytes;
  const std::size_t cap = limit + 1;
  // The buffer starts at 64 KiB (or cap, if smaller) and doubles up to cap, so a small request
  // costs one small allocation.
  bytes.resize(std::min<std::size_t>(cap, 64 * 1024));
  std::size_t used = 0;
  while (used < cap) {
    if (used == bytes.size()) bytes.resize(std::min(cap, bytes.size() * 2));
    const ssize_t n = ::read(0, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(files::os_error_text(errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  return bytes;
}

Result<Unit, std::string> write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(files::os_error_text(errno));
    }
    // A zero-byte write makes no progress and would otherwise loop forever.
    if (n == 0) return fail("write returned zero bytes");
    done += static_cast<std::size_t>(n);
  }
  return ok();
}

namespace {

// Write loop for fault reports: plain write(2) only, nothing that allocates.
void write_report(std::string_view text) noexcept {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(2, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void on_abort_signal(int) { end_abnormally("internal fault: aborted (failed assertion or abort)\n"); }

// Names no exception: finding out which one would mean rethrowing it, which
// may allocate.
void on_terminate() { end_abnormally("internal fault: terminate called\n"); }

}  // namespace

void end_abnormally(std::string_view report) noexcept {
  write_report(report);
  ::_exit(kAbnormalExitStatus);
}

void end_on_exception(const std::exception* caught) noexcept {
  if (caught == nullptr) end_abnormally("internal fault: uncaught exception\n");
  write_report("internal fault: uncaught exception: ");
  write_report(caught->what());
  end_abnormally("\n");
}

void install_fault_handlers() {
  // The handler exits through _exit before abort's default action runs, so the process ends with
  // kAbnormalExitStatus instead of dying by the signal.
  struct sigaction action {};
  action.sa_handler = on_abort_signal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGABRT, &action, nullptr);
  std::set_terminate(on_terminate);
}

}  // namespace platform::process_io
