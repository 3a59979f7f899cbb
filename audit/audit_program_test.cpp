// Whole-program tests of diffci-audit: the built program run on reports in
// a scratch folder, with the viewer and the editor replaced by scripts that
// record their calls. POSIX only, as the harness is.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "diffci/version.h"
#include "tests/editor_recorder.h"
#include "tests/program_runner.h"
#include "tests/scratch.h"

namespace diffci {

namespace {

using scratch::Recorder;
using scratch::ScratchDir;

using scratch::Outcome;

// Runs diffci-audit with `args`, TMPDIR set to `dir` and EDITOR to
// `editor` (which the audit must never start).
Outcome audit(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& editor = "true",
              scratch::Settings settings = {}) {
  settings["TMPDIR"] = dir.path();
  settings["EDITOR"] = editor;
  return scratch::run_program(DIFFCI_AUDIT_EXE, args, "", settings);
}

// The report of (n1, n2, alpha), written by the built diffci into `dir`.
bool make_report(const ScratchDir& dir, int n1, int n2, const std::string& alpha) {
  const Outcome run = scratch::run_program(DIFFCI_EXE, {}, std::to_string(n1) + "\n" + std::to_string(n2) + "\n" +
                                                               alpha + "\n\n",
                                           {{"TMPDIR", dir.path()}, {"EDITOR", std::string("true")}});
  return run.status == 0 && scratch::exists(dir.path() + "/abcd1.txt");
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(AuditProgramTest, AuditsTheReportInTheTemporaryDirectory) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(make_report(dir, 10, 12, "0.05"));
  Recorder editor(dir.make_dir("editor"));
  // The viewer stand-in is found as xdg-open on the PATH.
  const std::string viewer_dir = dir.make_dir("viewer");
  Recorder viewer(viewer_dir);
  ASSERT_EQ(symlink(viewer.script.c_str(), (viewer_dir + "/xdg-open").c_str()), 0);
  const char* path = std::getenv("PATH");
  const scratch::Settings session = {{"DISPLAY", std::string(":0")},
                                     {"PATH", viewer_dir + ":" + (path ? path : "/usr/bin:/bin")}};
  const std::string report = dir.path() + "/abcd1.txt", svg = dir.path() + "/abcd1-coverage.svg";

  const Outcome run = audit(dir, {"10", "12", "0.05"}, editor.script, session);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(contains(run.out, "Coverage of the intervals in " + report + "\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "design n1 = 10, n2 = 12, alpha = 0.05:")) << run.out;
  const char* rows[] = {"  smallest coverage ", "  share of the square below 0.95 ", "  mean coverage ",
                        "  expected interval width ", "  smallest at the construction's ",
                        "the promise holds there", "143 of 143 outcomes have an interval"};
  for (const char* row : rows) EXPECT_TRUE(contains(run.out, row)) << row << "\n" << run.out;
  EXPECT_TRUE(contains(run.out, "heat map: " + svg + "\n")) << run.out;
  const std::string picture = scratch::read_file(svg);
  EXPECT_EQ(picture.rfind("<?xml", 0), 0u);
  EXPECT_TRUE(contains(picture, "</svg>"));
  EXPECT_TRUE(viewer.calls().empty()) << "opened without --open";

  // A report audited at another alpha than it was written for is audited
  // as asked, with a note that it is not diffci's report for that design.
  const Outcome other_alpha = audit(dir, {"10", "12", "0.1", "--grid", "10"}, editor.script, session);
  EXPECT_EQ(other_alpha.status, 0);
  EXPECT_EQ(other_alpha.err, "diffci-audit: note: " + report +
                                 " does not hold the intervals diffci computes for 10 x 12 at alpha 0.1 (written for "
                                 "another design or alpha, or by hand); it is audited at level 0.9 all the same\n");
  EXPECT_TRUE(contains(other_alpha.out, "the promise is coverage >= 1 - alpha = 0.9 ")) << other_alpha.out;

  // --open shows the heat map with the system's viewer, never the editor.
  const Outcome shown = audit(dir, {"10", "12", "0.05", "--open"}, editor.script, session);
  EXPECT_EQ(shown.status, 0) << shown.err;
  const auto calls = viewer.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::vector<std::string>{svg});
  EXPECT_TRUE(editor.calls().empty());

  // Without a graphical session nothing is started, and the path is given.
  const Outcome headless = audit(dir, {"10", "12", "0.05", "--open"}, editor.script, {{"PATH", session.at("PATH")}});
  EXPECT_EQ(headless.status, 0);
  EXPECT_EQ(headless.err, "diffci-audit: the heat map is " + svg +
                              "; no graphical session to show it in (DISPLAY and WAYLAND_DISPLAY are unset)\n");
  EXPECT_EQ(viewer.calls().size(), 1u);
}

// The figures for scripts: one header line and one line of values (tsv,
// csv) or one object (json), the same figures in each.
TEST(AuditProgramTest, FiguresInTheFormatsOfTheCommandLine) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(make_report(dir, 6, 6, "0.05"));
  const Outcome tsv = audit(dir, {"6", "6", "0.05", "--format", "tsv", "--grid", "10"});
  const Outcome csv = audit(dir, {"6", "6", "0.05", "--format=csv", "--grid", "10"});
  const Outcome json = audit(dir, {"6", "6", "0.05", "--format", "json", "--grid", "10"});
  for (const Outcome* run : {&tsv, &csv, &json}) {
    EXPECT_EQ(run->status, 0) << run->err;
    EXPECT_EQ(run->err, "heat map: " + dir.path() + "/abcd1-coverage.svg\n");
  }
  const std::size_t end = tsv.out.find('\n');
  ASSERT_NE(end, std::string::npos);
  std::string names = tsv.out.substr(0, end), values = tsv.out.substr(end + 1);
  EXPECT_EQ(names.rfind("n1\tn2\talpha\treport\tdiffci_report\tsmallest_coverage\t", 0), 0u) << names;
  EXPECT_EQ(values.rfind("6\t6\t0.05\t" + dir.path() + "/abcd1.txt\ttrue\t", 0), 0u) << values;
  EXPECT_TRUE(contains(values, "\ttrue\t49\t49\t2000\n")) << values;
  // csv: the same fields, comma-separated.
  std::string as_csv = tsv.out;
  for (char& c : as_csv) c = c == '\t' ? ',' : c;
  EXPECT_EQ(csv.out, as_csv);
  EXPECT_EQ(json.out.rfind("{\"n1\": 6, \"n2\": 6, \"alpha\": 0.05, \"report\": \"" + dir.path() +
                               "/abcd1.txt\", \"diffci_report\": true, ",
                           0),
            0u)
      << json.out;
  EXPECT_TRUE(contains(json.out, "\"promise_holds\": true, \"outcomes_with_interval\": 49, \"outcomes\": 49, "
                                 "\"lattice\": 2000}\n"))
      << json.out;
}

TEST(AuditProgramTest, ReportAndHeatMapPathsCanBeGiven) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string report = dir.path() + "/hand.txt", svg = dir.path() + "/picture.svg";
  scratch::write_file(report, "s1\ts2\tlci\tupci\r\n0\t0\t-1\t0.5\r\n1\t0\t-0.5\t1\r\n");
  const Outcome run = audit(dir, {"1", "0", "0.05", report, "--svg", svg, "--grid", "20"}, "false");
  EXPECT_EQ(run.status, 0) << run.err;
  // Audited, with a note: diffci's own report of 1 x 0 differs.
  EXPECT_EQ(run.err, "diffci-audit: note: " + report +
                         " does not hold the intervals diffci computes for 1 x 0 at alpha 0.05 (written for another "
                         "design or alpha, or by hand); it is audited at level 0.95 all the same\n");
  // Coverage 1 - p1 for delta < -0.5: its infimum 1/2 is approached as
  // p1 rises to 0.5 at p2 = 1 (or, mirrored, at p2 = 0).
  EXPECT_TRUE(contains(run.out, "0.50000  at p1 = 0.5000")) << run.out;
  EXPECT_TRUE(contains(run.out, "heat map: " + svg + "\n")) << run.out;
  EXPECT_TRUE(contains(scratch::read_file(svg), "20 x 20 cells"));
  EXPECT_FALSE(scratch::exists(dir.path() + "/hand-coverage.svg"));
}

// Tests of the refusals follow: each gives one line on the standard error
// stream (a usage error the usage line too), and writes no heat map.

TEST(AuditProgramTest, BadArgumentsAreRefused) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string usage = "usage: diffci-audit N1 N2 ALPHA [REPORT] [--format tsv|csv|json]";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;  // the start of the standard error
  };
  const Case cases[] = {
      {{}, 2, "diffci-audit: give the design: N1 N2 ALPHA\nusage: diffci-audit"},
      {{"10", "12"}, 2, "diffci-audit: give the design"},
      {{"10", "12", "0.05", "--frobnicate"}, 2, "diffci-audit: unknown option \"--frobnicate\"\nusage:"},
      {{"10", "12", "0.05", "--format", "xml"}, 2, "diffci-audit: --format takes tsv, csv or json"},
      {{"ten", "12", "0.05"}, 1, "diffci-audit: the size of population 1 must be a whole number, not \"ten\"\n"},
      {{"10", "12", "1.5"}, 1, "diffci-audit: alpha must be a number strictly between 0 and 1, not \"1.5\"\n"},
      {{"10", "12", "0.05", "--lattice", "2001"}, 1, "diffci-audit: --lattice must be a multiple of 1000"},
      {{"100000", "100000", "0.05"}, 1, "diffci-audit: the design 100000 x 100000 has 10000200001 outcomes"},
  };
  for (const Case& c : cases) {
    const Outcome run = audit(dir, c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    if (c.status == 2) {
      EXPECT_TRUE(contains(run.err, usage)) << run.err;
    }
    EXPECT_EQ(run.out, "");
  }
  const Outcome bad_setting = audit(dir, {"10", "12", "0.05"}, "true", {{"DIFFCI_THREADS", std::string("many")}});
  EXPECT_EQ(bad_setting.status, 1);
  EXPECT_EQ(bad_setting.err, "diffci-audit: DIFFCI_THREADS must be a whole number from 1 to 1024, not \"many\"\n");
  const Outcome help = audit(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
  const Outcome version = audit(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("diffci-audit ") + DIFFCI_VERSION + "\n");
}

TEST(AuditProgramTest, ReportThatDoesNotMatchTheDesignIsRefused) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string report = dir.path() + "/abcd1.txt";
  const Outcome missing = audit(dir, {"10", "12", "0.05"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "diffci-audit: there is no report at " + report + "\n");

  ASSERT_TRUE(make_report(dir, 10, 12, "0.05"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      // n1 and n2 swapped: x2 runs up to 12.
      {{"12", "10", "0.05"}, report + ": line 13: outcome (0, 11) is outside the design 12 x 10 (0 <= x1 <= 12, 0 <= x2 <= 10)"},
      {{"11", "12", "0.05"}, report + ": the report has no outcome with x1 = 11: it was not written for the design 11 x 12"},
  };
  for (const Case& c : cases) {
    const Outcome run = audit(dir, c.args);
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_EQ(run.err, "diffci-audit: " + c.message + "\n");
  }

  scratch::write_file(report, "s1\ts2\tlci\tupci\r\n0\t0\t0.2\t0.1\r\n");
  const Outcome upside_down = audit(dir, {"0", "0", "0.05"});
  EXPECT_EQ(upside_down.status, 1);
  EXPECT_EQ(upside_down.err,
            "diffci-audit: " + report + ": line 2: lower bound 0.2 of (0, 0) is above its upper bound 0.1\n");
  EXPECT_FALSE(scratch::exists(dir.path() + "/abcd1-coverage.svg"));
}

}  // namespace

}  // namespace diffci

#endif  // _WIN32
