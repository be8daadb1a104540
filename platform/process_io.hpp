#pragma once
// Process start-up and standard streams of the command.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform::process_io {

// Descriptors 0-2 that are closed at start-up are reopened on /dev/null, and
// SIGPIPE is ignored so a vanished reader shows up as a write error.
void repair_standard_descriptors();

inline constexpr std::size_t kStdinLimit = 16 * 1024 * 1024;  // request bound

// Reads standard input up to `limit + 1` bytes (interrupted reads retried), so
// the caller can tell an over-long input from one of exactly `limit` bytes.
// Error: the operating system's text.
Result<std::string, std::string> read_stdin(std::size_t limit = kStdinLimit);

// Writes all of `bytes` to descriptor `fd` (interrupted and short writes
// retried). Error: the operating system's text.
Result<Unit, std::string> write_all(int fd, std::string_view bytes);

}  // namespace platform::process_io
