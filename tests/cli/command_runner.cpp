/*
 * Starts a program as a child process with posix_spawn, wires its three standard streams to pipes,
 * and reports what it wrote and how it ended. The child gets this process's environment, minus the
 * data-directory variable and any names the options replace, plus those replacements. One poll
 * loop feeds standard input through a non-blocking pipe and drains standard output and error until
 * every pipe is closed or the deadline passes. A waitpid loop then reaps the child against the
 * same deadline and kills it with SIGKILL once that deadline is gone.
 */
#include "command_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

extern char** environ;

namespace velmora::cli_test {

// VELMORA_BINARY_DIR is a build-time macro, so the path is fixed when this file is compiled.
std::string command_path() { return std::string(VELMORA_BINARY_DIR) + "/velmora-locked-ai-research-program-v1"; }

namespace {

// Returns a default CommandOutcome (status -1, nothing captured) when the pipes cannot be made or
// the spawn fails.
CommandOutcome run(const std::string& path, const std::vector<std::string>& arguments, const std::string& input,
                   const CommandOptions& options) {
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps the original pipe descriptors from leaking into the child; only the dup2
  // copies on 0, 1 and 2 survive the exec.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return {};

  // The data-directory prefix is always listed, so an inherited value never reaches the child and
  // a nullopt data_dir leaves the variable unset.
  std::vector<std::string> replaced{"VELMORA_APP_LOCAL_DATA_DIR="};
  // Each entry contributes its name up to and including '=', e.g. "HOME=/x" gives "HOME=", so only
  // exact names are dropped, not longer names with the same start.
  for (const auto& entry : options.environment) replaced.push_back(entry.substr(0, entry.find('=') + 1));
  const auto is_replaced = [&](std::string_view entry) {
    return std::any_of(replaced.begin(), replaced.end(), [&](const std::string& name) { return entry.starts_with(name); });
  };
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e)
    if (!is_replaced(*e)) env_strings.emplace_back(*e);
  // Appended after the inherited entries, and any options.environment entry comes later still.
  if (options.data_dir) env_strings.push_back("VELMORA_APP_LOCAL_DATA_DIR=" + *options.data_dir);
  env_strings.insert(env_strings.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> env;
  // The char pointers point into env_strings, which must stay alive and unchanged until
  // posix_spawn has run.
  for (auto& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // A stream closed at start: its descriptor is made valid first, so the close
  // cannot fail whatever this process holds there.
  if (options.working_directory)
    posix_spawn_file_actions_addchdir_np(&actions, options.working_directory->c_str());
  if (options.close_stdin) posix_spawn_file_actions_addclose(&actions, 0);
  if (options.close_stdout) posix_spawn_file_actions_addclose(&actions, 1);
  // Set on the parent's read end before the child starts; the capacity belongs to the pipe, so the
  // child's writes block once this many bytes are unread.
  if (options.stdout_pipe_size) ::fcntl(out[0], F_SETPIPE_SZ, static_cast<int>(options.stdout_pipe_size));
  // The command starts with SIGPIPE at its default action, as from a shell; it
  // must ignore the signal itself.
  posix_spawnattr_t attributes;
  // A disposition of SIG_IGN survives exec, so without resetting it the child would inherit the
  // ignore set above.
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  // A memory limit is set by a shell that then becomes the command: the limit
  // must hold from the command's first instruction, and posix_spawn sets none.
  std::vector<std::string> words;
  // With a limit the shell runs first: "$0" is the command path and "$@" its arguments, and exec
  // keeps the same pid, so the kill and waitpid below still reach the command.
  if (options.address_space_kib != 0)
    words = {"/bin/sh", "-c", "ulimit -v " + std::to_string(options.address_space_kib) + R"( && exec "$0" "$@")"};
  words.push_back(path);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does no PATH search, so argv[0] must be a full path; it returns an error number
  // rather than setting errno.
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // Closing the only read end makes every write of the child fail with EPIPE from its first byte.
  if (options.close_stdout_reader) ::close(out[0]);
  CommandOutcome outcome;
  // On failure every parent-side end still open is closed; out[0] only when it was not already
  // closed above.
  if (spawned != 0) {
    ::close(in[1]);
    if (!options.close_stdout_reader) ::close(out[0]);
    ::close(err[0]);
    return outcome;
  }

  // Feed standard input and drain both outputs without deadlocking.
  // Nothing here blocks (the input end is non-blocking, every wait has the
  // deadline), so a hanging command is killed instead of hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  // Clamped at zero: once the deadline has passed, poll gets a zero timeout, returns 0 at once and
  // the loop reports a timeout.
  const auto remaining_ms = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
  };
  ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
  std::size_t fed = 0;
  bool in_open = true, out_open = !options.close_stdout_reader, err_open = true;
  // Closing the write end right away gives the child end-of-file on an empty request; with
  // close_stdin the child has no descriptor 0 to feed.
  if (input.empty() || options.close_stdin) ::close(in[1]), in_open = false;
  while ((in_open || out_open || err_open) && !outcome.timed_out) {
    std::vector<pollfd> fds;
    if (in_open) fds.push_back({in[1], POLLOUT, 0});
    if (out_open) fds.push_back({out[0], POLLIN, 0});
    if (err_open) fds.push_back({err[0], POLLIN, 0});
    // Rebuilt each pass so only streams still open are watched; the loop ends when all three are
    // closed.
    const int ready = ::poll(fds.data(), fds.size(), remaining_ms());
    if (ready < 0) {
      if (errno == EINTR) continue;
      // Any other poll error leaves the loop; the remaining ends are closed below.
      break;
    }
    if (ready == 0) {
      outcome.timed_out = true;
      break;
    }
    for (const auto& p : fds) {
      // revents can also be POLLHUP or POLLERR; the write or read below then returns the error or
      // zero that closes the stream.
      if (!p.revents) continue;
      if (p.fd == in[1]) {
        // At most 64 KiB per write; the non-blocking pipe may take fewer bytes, and fed tracks the
        // offset for the next pass.
        const ssize_t n = ::write(in[1], input.data() + fed, std::min<std::size_t>(input.size() - fed, 65536));
        if (n > 0) fed += static_cast<std::size_t>(n);
        // A hard error such as EPIPE (the child stopped reading) or the end of the input closes
        // the write end so the child sees end-of-file.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || fed == input.size()) ::close(in[1]), in_open = false;
      } else {
        char buffer[65536];
        const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
        // Zero is end-of-file once the child has closed or exited; an error is handled the same
        // way.
        if (n <= 0) {
          ::close(p.fd);
          (p.fd == out[0] ? out_open : err_open) = false;
        } else {
          (p.fd == out[0] ? outcome.out : outcome.err).append(buffer, static_cast<std::size_t>(n));
          // With a limit of 1 and a 4096-byte pipe, the first read takes up to 4096 bytes, reaches
          // the limit and closes the read end, so later writes of the child fail with EPIPE.
          if (p.fd == out[0] && options.stdout_read_limit && outcome.out.size() >= *options.stdout_read_limit)
            ::close(out[0]), out_open = false;
        }
      }
    }
  }
  // Closes what a timeout or a poll error left open.
  if (in_open) ::close(in[1]);
  if (out_open) ::close(out[0]);
  if (err_open) ::close(err[0]);
  int status = 0;
  for (;;) {
    // WNOHANG polls every 2 ms so the wait can stop at the deadline instead of blocking.
    const pid_t waited = ::waitpid(pid, &status, WNOHANG);
    if (waited == pid) break;
    // status stays -1, as outcome was default-constructed.
    if (waited < 0 && errno != EINTR) return outcome;
    // A timeout from the poll loop kills at once; otherwise the child gets what remains of the
    // same deadline.
    if (waited == 0 && (outcome.timed_out || remaining_ms() == 0)) {
      outcome.timed_out = true;
      ::kill(pid, SIGKILL);
      // A blocking wait reaps the killed child so no zombie is left; only EINTR retries.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    if (waited == 0) ::usleep(2000);
  }
  // -1 for a timeout or for death by a signal; e.g. a command ended by SIGPIPE reports -1, never
  // 141.
  outcome.status = WIFEXITED(status) && !outcome.timed_out ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace

// The built command takes no arguments; the request travels only on standard input.
CommandOutcome run_command(const std::string& input, const CommandOptions& options) {
  return run(command_path(), {}, input, options);
}

// Parameter order differs from run so options and input can take defaults.
CommandOutcome run_program(const std::string& path, const std::vector<std::string>& arguments,
                           const CommandOptions& options, const std::string& input) {
  return run(path, arguments, input, options);
}

}  // namespace velmora::cli_test
