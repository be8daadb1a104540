#pragma once
// Runs the built command as a separate process with a given standard input and
// data-directory variable, and collects what it printed and its exit status.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velmora::cli_test {

struct CommandOutcome {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when killed by a signal
  bool timed_out = false;  // killed after CommandOptions::timeout_seconds
};

struct CommandOptions {
  std::optional<std::string> data_dir;  // nullopt: the variable is unset
  bool close_stdout_reader = false;     // the reader of standard output has gone away
  bool close_stdin = false;             // standard input is closed when the command starts
  bool close_stdout = false;            // standard output is closed when the command starts
  std::size_t stdout_pipe_size = 0;     // nonzero: the output pipe's capacity (F_SETPIPE_SZ)
  // The reader of standard output goes away after this many bytes.
  std::optional<std::size_t> stdout_read_limit = std::nullopt;
  // A command still running after this long is killed and reported as timed out.
  int timeout_seconds = 120;
  // Further NAME=VALUE entries, replacing inherited ones of the same name.
  std::vector<std::string> environment = {};
  std::optional<std::string> working_directory = std::nullopt;  // nullopt: this process's
  // Nonzero: the command runs under this address-space limit (`ulimit -v`, KiB).
  std::size_t address_space_kib = 0;
};

std::string command_path();
CommandOutcome run_command(const std::string& input, const CommandOptions& options);
// Runs another program the same way, with arguments (empty standard input
// unless one is given).
CommandOutcome run_program(const std::string& path, const std::vector<std::string>& arguments,
                           const CommandOptions& options = {}, const std::string& input = "");

}  // namespace velmora::cli_test
