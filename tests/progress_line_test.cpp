// The progress line of a long run: shown on a terminal and erased at the
// end, so the transcript on standard output is unchanged; never shown when
// the error stream is not a terminal.

#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/scratch.h"

namespace {

struct Captured {
  std::string out;
  std::string err;
  int status = -1;
};

std::string drain(int fd) {
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t got = read(fd, buf, sizeof buf);
    if (got <= 0) break;  // a terminal's master side reports EIO at the end
    text.append(buf, static_cast<std::size_t>(got));
  }
  return text;
}

// Runs diffci on `input` with standard error on a terminal (or a pipe).
Captured run_long(const std::string& dir, bool terminal) {
  Captured result;
  int in_pipe[2], out_pipe[2], err_pipe[2] = {-1, -1};
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return result;
  int master = -1;
  std::string slave_name;
  if (terminal) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
    slave_name = ptsname(master);
  } else if (pipe(err_pipe) != 0) {
    return result;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int err_fd = terminal ? open(slave_name.c_str(), O_RDWR | O_NOCTTY) : err_pipe[1];
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_fd, 2);
    setenv("TMPDIR", dir.c_str(), 1);
    setenv("EDITOR", "true", 1);
    setenv("DIFFCI_THREADS", "1", 1);
    unsetenv("VISUAL");
    execl(DIFFCI_EXE, DIFFCI_EXE, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (err_pipe[1] >= 0) close(err_pipe[1]);
  // Some seconds on one thread, so a progress line is due.
  const std::string input = "200\n200\n0.05\n\n";
  if (write(in_pipe[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) ADD_FAILURE();
  close(in_pipe[1]);
  // Standard output is small and read after the end; the error stream is
  // read as it comes, so the child never blocks on it.
  result.err = drain(terminal ? master : err_pipe[0]);
  result.out = drain(out_pipe[0]);
  waitpid(pid, &result.status, 0);
  close(out_pipe[0]);
  close(terminal ? master : err_pipe[0]);
  return result;
}

const char* const TRANSCRIPT =
    "TYPE THE SIZE OF POPULATION1 :\n"
    "TYPE THE SIZE OF POPULATION2 :\n"
    "TYPE A VALUE FOR ALPHA < e.g. 0.1 or 0.05 >:\n"
    "Press ENTER to exit\n";

TEST(ProgressLine, ShownOnATerminalAndErasedAtTheEnd) {
  scratch::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const Captured run = run_long(dir.path(), true);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.out, TRANSCRIPT);
  EXPECT_NE(run.err.find("  deltas "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" elapsed"), std::string::npos) << run.err;
  // The classic run's warning, if any, follows the erased line.
  std::string err = run.err;
  const std::size_t warning = err.find("diffci: warning: ");
  if (warning != std::string::npos) err = err.substr(0, warning);
  const std::string erase = "\r\033[K";
  ASSERT_GE(err.size(), erase.size());
  EXPECT_EQ(err.substr(err.size() - erase.size()), erase) << "the line is not erased at the end";
  EXPECT_TRUE(scratch::exists(dir.path() + "/abcd1.txt"));
}

TEST(ProgressLine, NeverShownWhenTheErrorStreamIsNotATerminal) {
  scratch::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const Captured run = run_long(dir.path(), false);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.out, TRANSCRIPT);
  // Nothing but the classic run's one-line warning.
  const std::string err = run.err;
  EXPECT_TRUE(err.empty() || (err.rfind("diffci: warning: ", 0) == 0 && err.find('\n') == err.size() - 1)) << err;
}

}  // namespace

#endif  // _WIN32
