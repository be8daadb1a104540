#pragma once
// Process start-up and standard streams of the command.

#include <cstddef>
#include <exception>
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

// Exit status of an abnormal end: a failed response write or an internal fault.
inline constexpr int kAbnormalExitStatus = 101;

// Writes `report` to standard error and ends the process at once with
// kAbnormalExitStatus (no destructors, no flushing). Allocates nothing and is
// async-signal-safe, so it serves signal handlers and exhausted memory.
[[noreturn]] void end_abnormally(std::string_view report) noexcept;

// Ends the process abnormally for an exception caught at the top of the
// request path; `caught` is null when it is not a std::exception.
[[noreturn]] void end_on_exception(const std::exception* caught) noexcept;

// Routes every internal fault to end_abnormally: std::abort and a failed
// assert (SIGABRT), and std::terminate (an exception escaping a thread or a
// noexcept function).
void install_fault_handlers();

}  // namespace platform::process_io
