#pragma once
// Runs the built command as a separate process with a given standard input and
// data-directory variable, and collects what it printed and its exit status.

#include <optional>
#include <string>

namespace velmora::cli_test {

struct CommandOutcome {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when killed by a signal
};

struct CommandOptions {
  std::optional<std::string> data_dir;  // nullopt: the variable is unset
  bool close_stdout_reader = false;     // the reader of standard output has gone away
};

std::string command_path();
CommandOutcome run_command(const std::string& input, const CommandOptions& options);

}  // namespace velmora::cli_test
