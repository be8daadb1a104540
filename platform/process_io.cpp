#include "platform/process_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "platform/files.hpp"

namespace platform::process_io {

void repair_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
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
    if (n == 0) return fail("write returned zero bytes");
    done += static_cast<std::size_t>(n);
  }
  return ok();
}

}  // namespace platform::process_io
