#include "command_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace velmora::cli_test {

std::string command_path() { return std::string(VELMORA_BINARY_DIR) + "/velmora-locked-ai-research-program-v1"; }

CommandOutcome run_command(const std::string& input, const CommandOptions& options) {
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return {};

  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "VELMORA_APP_LOCAL_DATA_DIR=", 27) != 0) env_strings.emplace_back(*e);
  if (options.data_dir) env_strings.push_back("VELMORA_APP_LOCAL_DATA_DIR=" + *options.data_dir);
  std::vector<char*> env;
  for (auto& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  const std::string path = command_path();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (options.close_stdout_reader) ::close(out[0]);
  CommandOutcome outcome;
  if (spawned != 0) {
    ::close(in[1]);
    if (!options.close_stdout_reader) ::close(out[0]);
    ::close(err[0]);
    return outcome;
  }

  // Feed standard input and drain both outputs without deadlocking.
  std::size_t fed = 0;
  bool in_open = true, out_open = !options.close_stdout_reader, err_open = true;
  if (input.empty()) ::close(in[1]), in_open = false;
  while (in_open || out_open || err_open) {
    std::vector<pollfd> fds;
    if (in_open) fds.push_back({in[1], POLLOUT, 0});
    if (out_open) fds.push_back({out[0], POLLIN, 0});
    if (err_open) fds.push_back({err[0], POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (const auto& p : fds) {
      if (!p.revents) continue;
      if (p.fd == in[1]) {
        const ssize_t n = ::write(in[1], input.data() + fed, std::min<std::size_t>(input.size() - fed, 65536));
        if (n > 0) fed += static_cast<std::size_t>(n);
        if (n < 0 || fed == input.size()) ::close(in[1]), in_open = false;
      } else {
        char buffer[65536];
        const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
        if (n <= 0) {
          ::close(p.fd);
          (p.fd == out[0] ? out_open : err_open) = false;
        } else {
          (p.fd == out[0] ? outcome.out : outcome.err).append(buffer, static_cast<std::size_t>(n));
        }
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace velmora::cli_test
