#ifndef TESTS_PROGRAM_RUNNER_H_
#define TESTS_PROGRAM_RUNNER_H_

// The one way the tests run a built program (diffci, diffci-audit): fork
// and exec with its arguments, a given environment, its input on a pipe and
// its output streams caught, the error stream optionally on a terminal.
// POSIX only.

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/editor_recorder.h"
#include "tests/scratch.h"

extern char** environ;

namespace diffci {

namespace scratch {

// The user that runs the program in tests that need one without root's
// rights, when the tests themselves run as root.
constexpr uid_t UNPRIVILEGED = 65534;

struct Outcome {
  int status = -1;  // exit status; -1 when the program did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out, err;
};

// Environment settings for one run: a value sets the variable, nullopt
// removes it. VISUAL, EDITOR, DISPLAY, WAYLAND_DISPLAY, TMPDIR and
// DIFFCI_THREADS are always removed first, so the caller's session never
// leaks into a test.
using Settings = std::map<std::string, std::optional<std::string>>;

// What a run needs besides its arguments, input and environment.
struct RunOptions {
  // Caps the size of the files it writes, as a full disk would (-1: none).
  long file_size_limit = -1;
  // Caps its address space, as ulimit -v does (-1: none).
  long address_space_limit = -1;
  // When root, run the program as UNPRIVILEGED.
  bool unprivileged = false;
  // The standard error stream on a terminal (a pseudo-terminal) instead of a pipe.
  bool error_on_terminal = false;
  // Sent `signal_delay_ms` after `signal_after` has shown on the standard
  // output (0: none).
  int signal = 0;
  int signal_delay_ms = 0;
  std::string signal_after;
  // After this the run counts as hung and is killed.
  int timeout_seconds = 300;
};

inline double seconds_now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// Runs the program `exe` with `args`, `input` on its standard input.
inline Outcome run_program(const std::string& exe, const std::vector<std::string>& args, const std::string& input,
                           const Settings& settings, const RunOptions& options = {}) {
  Settings all = {{"VISUAL", std::nullopt},  {"EDITOR", std::nullopt}, {"DISPLAY", std::nullopt},
                  {"WAYLAND_DISPLAY", std::nullopt}, {"TMPDIR", std::nullopt}, {"DIFFCI_THREADS", std::nullopt}};
  for (const auto& setting : settings) all[setting.first] = setting.second;
  std::vector<std::string> env_strings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    if (all.count(text.substr(0, text.find('='))) == 0) env_strings.push_back(text);
  }
  for (const auto& setting : all) {
    if (setting.second) env_strings.push_back(setting.first + "=" + *setting.second);
  }
  std::vector<char*> envp;
  for (std::string& text : env_strings) envp.push_back(&text[0]);
  envp.push_back(nullptr);
  std::vector<std::string> arg_strings = {exe};
  arg_strings.insert(arg_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& text : arg_strings) argv.push_back(&text[0]);
  argv.push_back(nullptr);

  Outcome outcome;
  int in_pipe[2], out_pipe[2], err_pipe[2] = {-1, -1};
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return outcome;
  }
  std::string terminal_name;
  if (options.error_on_terminal) {
    err_pipe[0] = posix_openpt(O_RDWR | O_NOCTTY);
    if (err_pipe[0] < 0 || grantpt(err_pipe[0]) != 0 || unlockpt(err_pipe[0]) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return outcome;
    }
    terminal_name = ptsname(err_pipe[0]);
  } else if (pipe(err_pipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return outcome;
  }
  pid_t pid = fork();
  if (pid == 0) {
    const int err_fd = options.error_on_terminal ? open(terminal_name.c_str(), O_RDWR | O_NOCTTY) : err_pipe[1];
    dup2(in_pipe[0], STDIN_FILENO);
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], err_fd}) {
      if (fd > STDERR_FILENO) close(fd);
    }
    // A test runner started in the background may ignore these, and an
    // ignored signal stays ignored across exec.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, SIG_DFL);
    if (options.file_size_limit >= 0) {
      struct rlimit limit;
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = static_cast<rlim_t>(options.file_size_limit);
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.address_space_limit >= 0) {
      struct rlimit limit;
      getrlimit(RLIMIT_AS, &limit);
      limit.rlim_cur = static_cast<rlim_t>(options.address_space_limit);
      setrlimit(RLIMIT_AS, &limit);
    }
    if (options.unprivileged && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(UNPRIVILEGED) != 0 || setuid(UNPRIVILEGED) != 0) _exit(125);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(126);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (err_pipe[1] >= 0) close(err_pipe[1]);
  if (pid < 0) {
    for (int fd : {in_pipe[1], out_pipe[0], err_pipe[0]}) close(fd);
    ADD_FAILURE() << "fork failed";
    return outcome;
  }
  // The input is small enough for the pipe's buffer. The program may stop
  // reading early (a bad value); its end of the pipe then closes.
  void (*old_pipe)(int) = signal(SIGPIPE, SIG_IGN);
  size_t sent = 0;
  while (sent < input.size()) {
    ssize_t n = write(in_pipe[1], input.data() + sent, input.size() - sent);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  close(in_pipe[1]);
  signal(SIGPIPE, old_pipe);

  struct pollfd streams[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  const double deadline = seconds_now() + options.timeout_seconds;
  double signal_at = -1;  // when the signal is due, once the text showed
  int open_streams = 2;
  bool hung = false;
  while (open_streams > 0) {
    const double now = seconds_now();
    if (now > deadline) {
      hung = true;
      kill(pid, SIGKILL);
      break;
    }
    if (options.signal != 0 && signal_at < 0 && outcome.out.find(options.signal_after) != std::string::npos) {
      signal_at = now + options.signal_delay_ms / 1000.0;
    }
    if (signal_at >= 0 && now >= signal_at) {
      kill(pid, options.signal);
      signal_at = deadline + 1;  // once
    }
    if (poll(streams, 2, signal_at >= 0 ? 10 : 1000) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(streams[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // A terminal's master side reports EIO once the program is gone.
        close(streams[i].fd);
        streams[i].fd = -1;
        --open_streams;
      }
    }
  }
  for (const struct pollfd& stream : streams) {
    if (stream.fd >= 0) close(stream.fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (hung) ADD_FAILURE() << exe << " did not finish within " << options.timeout_seconds << " s";
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

// A scratch folder with a tools/ folder for the editor stand-in and a tmp/
// folder that serves as the program's temporary directory.
struct Fixture {
  Fixture() : tools(dir.make_dir("tools")), tmp(dir.make_dir("tmp")), recorder(tools) {}
  std::string report() const { return tmp + "/abcd1.txt"; }
  Settings editor_settings(const std::string& tmpdir) const {
    return {{"TMPDIR", tmpdir}, {"EDITOR", recorder.script}};
  }

  ScratchDir dir;
  std::string tools, tmp;
  Recorder recorder;
};

}  // namespace scratch

}  // namespace diffci

#endif  // TESTS_PROGRAM_RUNNER_H_
