// The progress line of a long run: shown on a terminal and erased at the
// end, so the transcript on standard output is unchanged; never shown when
// the error stream is not a terminal.

#ifndef _WIN32

#include <gtest/gtest.h>

#include <string>

#include "tests/program_runner.h"
#include "tests/scratch.h"

namespace diffci {

namespace {

// Runs diffci with standard error on a terminal (or a pipe), about two
// seconds on one thread (500 x 500), so that a progress line is due: the line
// shows from about a second on.
scratch::Outcome run_long(const std::string& dir, bool terminal) {
  scratch::RunOptions options;
  options.error_on_terminal = terminal;
  return scratch::run_program(DIFFCI_EXE, {}, "500\n500\n0.05\n\n",
                              {{"TMPDIR", dir}, {"EDITOR", std::string("true")}, {"DIFFCI_THREADS", std::string("1")}},
                              options);
}

const char* const TRANSCRIPT =
    "TYPE THE SIZE OF POPULATION1 :\n"
    "TYPE THE SIZE OF POPULATION2 :\n"
    "TYPE A VALUE FOR ALPHA < e.g. 0.1 or 0.05 >:\n"
    "Press ENTER to exit\n";

TEST(ProgressLine, ShownOnATerminalAndErasedAtTheEnd) {
  scratch::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const scratch::Outcome run = run_long(dir.path(), true);
  EXPECT_EQ(run.status, 0);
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
  const scratch::Outcome run = run_long(dir.path(), false);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, TRANSCRIPT);
  // Nothing but the classic run's one-line warning.
  const std::string err = run.err;
  EXPECT_TRUE(err.empty() || (err.rfind("diffci: warning: ", 0) == 0 && err.find('\n') == err.size() - 1)) << err;
}

}  // namespace

}  // namespace diffci

#endif  // _WIN32
