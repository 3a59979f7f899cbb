// Whole-program tests of diffci-audit: the built program run on reports in
// a scratch folder, with the editor replaced by a script that records its
// calls. They run the program through the shell, so POSIX systems only.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/editor_recorder.h"
#include "tests/scratch.h"

namespace {

using scratch::Recorder;
using scratch::ScratchDir;

struct ProgramRun {
  int status = -1;
  std::string out, err;
};

// Runs `command` (a shell command line) with TMPDIR set to `dir`, the
// editor settings and graphical session removed, EDITOR set to `editor`
// when it is not empty, and the output streams caught in files of `dir`.
ProgramRun run_in(const ScratchDir& dir, const std::string& command, const std::string& editor = "true") {
  const std::string out = dir.path() + "/stdout", err = dir.path() + "/stderr";
  std::string line = "unset VISUAL EDITOR DISPLAY WAYLAND_DISPLAY; export TMPDIR='" + dir.path() + "'; ";
  if (!editor.empty()) line += "export EDITOR='" + editor + "'; ";
  line += "{ " + command + "; } > '" + out + "' 2> '" + err + "' < /dev/null";
  ProgramRun run;
  const int status = std::system(line.c_str());
  if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = scratch::read_file(out);
  run.err = scratch::read_file(err);
  return run;
}

std::string audit(const std::string& args) { return std::string("'") + DIFFCI_AUDIT_EXE + "' " + args; }

// The report of (n1, n2, alpha), written by the built diffci into `dir`.
bool make_report(const ScratchDir& dir, int n1, int n2, const std::string& alpha) {
  const std::string command = "printf '" + std::to_string(n1) + "\\n" + std::to_string(n2) + "\\n" + alpha +
                              "\\n\\n' | '" + DIFFCI_EXE + "'";
  return run_in(dir, command).status == 0 && scratch::exists(dir.path() + "/abcd1.txt");
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(AuditProgramTest, AuditsTheReportInTheTemporaryDirectory) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(make_report(dir, 10, 12, "0.05"));
  Recorder editor(dir.make_dir("editor"));
  const ProgramRun run = run_in(dir, audit("10 12 0.05"), editor.script);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string report = dir.path() + "/abcd1.txt", svg = dir.path() + "/abcd1-coverage.svg";
  EXPECT_TRUE(contains(run.out, "Coverage of the intervals in " + report + "\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "design n1 = 10, n2 = 12, alpha = 0.05:")) << run.out;
  const char* rows[] = {"  smallest coverage ", "  share of the square below 0.95 ", "  mean coverage ",
                        "  expected interval width ", "  smallest at the construction's ",
                        "the promise holds there", "143 of 143 outcomes have an interval"};
  for (const char* row : rows) EXPECT_TRUE(contains(run.out, row)) << row << "\n" << run.out;
  EXPECT_TRUE(contains(run.out, "heat map: " + svg + "\n")) << run.out;
  // The heat map stands beside the report and is opened like it.
  const std::string picture = scratch::read_file(svg);
  EXPECT_EQ(picture.rfind("<?xml", 0), 0u);
  EXPECT_TRUE(contains(picture, "</svg>"));
  const auto calls = editor.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].back(), svg);
}

TEST(AuditProgramTest, ReportAndHeatMapPathsCanBeGiven) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string report = dir.path() + "/hand.txt", svg = dir.path() + "/picture.svg";
  scratch::write_file(report, "s1\ts2\tlci\tupci\r\n0\t0\t-1\t0.5\r\n1\t0\t-0.5\t1\r\n");
  const ProgramRun run = run_in(dir, audit("1 0 0.05 '" + report + "' --svg '" + svg + "' --no-open --grid 20"), "false");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Coverage 1 - p1 for delta < -0.5: its infimum 1/2 is approached as
  // p1 rises to 0.5 at p2 = 1 (or, mirrored, at p2 = 0).
  EXPECT_TRUE(contains(run.out, "0.50000  at p1 = 0.5000")) << run.out;
  EXPECT_TRUE(contains(run.out, "heat map: " + svg + "\n")) << run.out;
  EXPECT_TRUE(contains(scratch::read_file(svg), "20 x 20 cells"));
  EXPECT_FALSE(scratch::exists(dir.path() + "/hand-coverage.svg"));
}

// Tests of the refusals follow: each gives a message on the standard error
// stream and exit status 1, and writes no heat map.

TEST(AuditProgramTest, BadArgumentsAreRefused) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    const char* args;
    const char* message;  // the start of the message
  };
  const Case cases[] = {
      {"", "diffci-audit: give the design: N1 N2 ALPHA (see --help)\n"},
      {"10 12", "diffci-audit: give the design"},
      {"ten 12 0.05", "diffci-audit: n1 must be a whole number from 0 up, not \"ten\"\n"},
      {"10 12 1.5", "diffci-audit: alpha must be a decimal number strictly between 0 and 1"},
      {"10 12 0.05 --lattice 2001", "diffci-audit: --lattice must be a multiple of 1000"},
      {"10 12 0.05 --frobnicate", "diffci-audit: unknown option --frobnicate"},
      {"100000 100000 0.05", "diffci-audit: "},
  };
  for (const Case& c : cases) {
    const ProgramRun run = run_in(dir, audit(c.args));
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << c.args << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.args;
  }
  const ProgramRun help = run_in(dir, audit("--help"));
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: diffci-audit N1 N2 ALPHA [REPORT] [options]\n", 0), 0u) << help.out;
}

TEST(AuditProgramTest, ReportThatDoesNotMatchTheDesignIsRefused) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string report = dir.path() + "/abcd1.txt";
  const ProgramRun missing = run_in(dir, audit("10 12 0.05"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "diffci-audit: there is no report at " + report + "\n");

  ASSERT_TRUE(make_report(dir, 10, 12, "0.05"));
  struct Case {
    const char* args;
    std::string message;
  };
  const Case cases[] = {
      // n1 and n2 swapped: x2 runs up to 12.
      {"12 10 0.05", report + ": line 13: outcome (0, 11) is outside the design 12 x 10 (0 <= x1 <= 12, 0 <= x2 <= 10)"},
      {"11 12 0.05", report + ": the report has no outcome with x1 = 11: it was not written for the design 11 x 12"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = run_in(dir, audit(c.args));
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_EQ(run.err, "diffci-audit: " + c.message + "\n") << c.args;
  }

  scratch::write_file(report, "s1\ts2\tlci\tupci\r\n0\t0\t0.2\t0.1\r\n");
  const ProgramRun upside_down = run_in(dir, audit("0 0 0.05"));
  EXPECT_EQ(upside_down.status, 1);
  EXPECT_EQ(upside_down.err,
            "diffci-audit: " + report + ": line 2: lower bound 0.2 of (0, 0) is above its upper bound 0.1\n");
  EXPECT_FALSE(scratch::exists(dir.path() + "/abcd1-coverage.svg"));
}

}  // namespace

#endif  // _WIN32
