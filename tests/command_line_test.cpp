// The command line of diffci, end to end: the built program run with
// arguments, its temporary directory a scratch folder and its editor a
// script that records its calls. Every option, then every refusal. POSIX
// only, as the harness is.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diffci/diffci.h"
#include "diffci/version.h"
#include "tests/editor_recorder.h"
#include "tests/program_runner.h"
#include "tests/scratch.h"

namespace diffci {

namespace {

using scratch::Outcome;
using scratch::Recorder;
using scratch::ScratchDir;
using scratch::Settings;

// A kept report, and the same table as the command line prints it: LF line
// ends, tabs or commas.
std::string kept(const std::string& name) { return scratch::read_file(std::string(DIFFCI_TEST_DATA) + "/" + name); }
std::string as_table(const std::string& report, char separator) {
  std::string table;
  for (char c : report) {
    if (c == '\r') continue;
    table += c == '\t' ? separator : c;
  }
  return table;
}
// The line of outcome (x1, x2) in a table, with its line end.
std::string line_of(const std::string& table, int x1, int x2, char separator) {
  const std::string start = "\n" + std::to_string(x1) + separator + std::to_string(x2) + separator;
  const std::size_t at = table.find(start);
  if (at == std::string::npos) return "";
  return table.substr(at + 1, table.find('\n', at + 1) - at);
}

// Runs diffci with `args` in the fixture's folders, its editor the stand-in.
Outcome run_in(const scratch::Fixture& f, const std::vector<std::string>& args, Settings settings = {}) {
  settings["TMPDIR"] = f.tmp;
  settings["EDITOR"] = f.recorder.script;
  return scratch::run_program(DIFFCI_EXE, args, "", settings);
}

TEST(CommandLineTest, TablesOnTheStandardOutput) {
  scratch::Fixture f;
  ASSERT_TRUE(f.dir.ok());
  const std::string report = kept("report_10_12_0.05.txt");
  ASSERT_FALSE(report.empty());
  const std::string tsv = as_table(report, '\t'), csv = as_table(report, ',');
  struct Case {
    std::vector<std::string> args;
    Settings settings;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"10", "12", "0.05"}, {}, tsv},
      {{"10", "12", "0.05", "--format", "tsv"}, {}, tsv},
      {{"10", "12", "0.05", "--format=csv"}, {}, csv},
      {{"--format", "csv", "10", "12", "0.05", "--method", "classic"}, {}, csv},
      {{"+10", "012", "5e-2", "--threads", "3"}, {}, tsv},
      {{"10", "12", "0.05", "--threads=1"}, {{"DIFFCI_THREADS", std::string("not used")}}, tsv},
      {{"10", "12", "0.05"}, {{"DIFFCI_THREADS", std::string("2")}}, tsv},
      {{"--", "10", "12", "0.05"}, {}, tsv},
      {{"10", "12", "0.05", "--outcome", "3", "7"}, {}, "s1\ts2\tlci\tupci\n" + line_of(tsv, 3, 7, '\t')},
      {{"10", "12", "0.05", "--outcome=10,0", "--format", "csv"}, {}, "s1,s2,lci,upci\n" + line_of(csv, 10, 0, ',')},
      {{"-0", "0", "0.5"}, {}, "s1\ts2\tlci\tupci\n0\t0\t-1\t1\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    const Outcome run = run_in(f, c.args, c.settings);
    EXPECT_EQ(run.status, 0) << shown << run.err;
    EXPECT_EQ(run.err, "") << shown;
    EXPECT_EQ(run.out, c.out) << shown;
  }
  // Nothing is written and no editor started without --output.
  EXPECT_FALSE(scratch::exists(f.tmp + "/abcd1.txt"));
  EXPECT_TRUE(f.recorder.calls().empty());
}

// json: the design, the method and the accepted intervals, one per line, in
// the report's order and with its numbers.
// --method certified on the command line: the library's certified report,
// the method named in json, and no warning; the classic run of a design that
// falls short adds its one line on the standard error.
TEST(CommandLineTest, CertifiedMethodAndTheClassicWarning) {
  scratch::Fixture f;
  ASSERT_TRUE(f.dir.ok());
  diffci::Options options;
  options.method = diffci::Method::certified;
  const std::string report = diffci::report_text(diffci::compute_intervals(6, 4, 0.05, options));
  const Outcome run = run_in(f, {"6", "4", "0.05", "--method", "certified"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, as_table(report, '\t'));
  const Outcome json = run_in(f, {"6", "4", "0.05", "--method", "certified", "--format", "json"});
  EXPECT_EQ(json.out.find("{\"n1\": 6, \"n2\": 4, \"alpha\": 0.05, \"method\": \"certified\","), 0u) << json.out;
  const Outcome classic = run_in(f, {"60", "60", "0.05"});
  EXPECT_EQ(classic.status, 0);
  EXPECT_EQ(classic.err.find("diffci: warning: the classic intervals keep 1 - alpha only at their nuisance points"), 0u)
      << classic.err;
  EXPECT_EQ(classic.err.find('\n'), classic.err.size() - 1) << classic.err;
}

TEST(CommandLineTest, JsonCarriesTheDesignTheMethodAndTheIntervals) {
  scratch::Fixture f;
  ASSERT_TRUE(f.dir.ok());
  const std::string tsv = as_table(kept("report_3_3_0.1.txt"), '\t');
  std::string want = "{\"n1\": 3, \"n2\": 3, \"alpha\": 0.1, \"method\": \"classic\",\n \"intervals\": [";
  std::size_t at = tsv.find('\n') + 1;
  for (bool first = true; at < tsv.size(); first = false) {
    const std::size_t end = tsv.find('\n', at);
    std::vector<std::string> fields;
    for (std::size_t from = at;;) {
      const std::size_t tab = tsv.find('\t', from);
      if (tab == std::string::npos || tab > end) {
        fields.push_back(tsv.substr(from, end - from));
        break;
      }
      fields.push_back(tsv.substr(from, tab - from));
      from = tab + 1;
    }
    want += std::string(first ? "\n  " : ",\n  ") + "{\"x1\": " + fields[0] + ", \"x2\": " + fields[1] +
            ", \"lower\": " + fields[2] + ", \"upper\": " + fields[3] + "}";
    at = end + 1;
  }
  want += "\n ]}\n";
  const Outcome run = run_in(f, {"3", "3", "0.1", "--format", "json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, want);
  // One outcome: the same object with that entry alone.
  const std::size_t entry = want.find("{\"x1\": 1, \"x2\": 2,");
  ASSERT_NE(entry, std::string::npos);
  const std::string head = want.substr(0, want.find('[') + 1);
  const Outcome one = run_in(f, {"3", "3", "0.1", "--format", "json", "--outcome", "1", "2"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, head + "\n  " + want.substr(entry, want.find('}', entry) + 1 - entry) + "\n ]}\n");
}

TEST(CommandLineTest, OutputWritesTheDialoguesReportAndOpenShowsIt) {
  scratch::Fixture f;
  ASSERT_TRUE(f.dir.ok());
  const std::string want = kept("report_6_6_0.05.txt");
  const std::string file = f.dir.path() + "/my report.txt";
  scratch::write_file(file, "an older report");

  const Outcome quiet = run_in(f, {"6", "6", "0.05", "--output", file});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(scratch::read_file(file), want);
  EXPECT_TRUE(f.recorder.calls().empty());
  EXPECT_FALSE(scratch::exists(f.tmp + "/abcd1.txt"));

  // With --outcome the one interval is printed as well.
  std::remove(file.c_str());
  const Outcome both = run_in(f, {"6", "6", "0.05", "--output=" + file, "--outcome", "0", "6", "--open"});
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(both.out, "s1\ts2\tlci\tupci\n" + line_of(as_table(want, '\t'), 0, 6, '\t'));
  EXPECT_EQ(scratch::read_file(file), want);
  const auto calls = f.recorder.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::vector<std::string>{file});
  EXPECT_EQ(f.recorder.seen(), want);
}

TEST(CommandLineTest, HelpAndVersion) {
  scratch::Fixture f;
  ASSERT_TRUE(f.dir.ok());
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"10", "-h"}, {"x", "--help"}}) {
    const Outcome help = run_in(f, args);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("usage: diffci [N1 N2 ALPHA [--format tsv|csv|json] [--output FILE]", 0), 0u) << help.out;
    for (const char* part : {"--outcome X1 X2", "--open", "--method M", "--threads K", "--version", "exit status:",
                             "abcd1.txt into the temporary directory"}) {
      EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
  }
  const Outcome version = run_in(f, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("diffci ") + DIFFCI_VERSION + "\n");
}

// Tests of all the refusals follow: one line on the standard error stream
// and status 1 for a value that cannot serve; the usage line too and status
// 2 for a command line of the wrong shape. Nothing on the standard output,
// no file, no editor.

TEST(CommandLineTest, RefusalsSayWhy) {
  scratch::Fixture f;
  ASSERT_TRUE(f.dir.ok());
  // The usage line is the first line of the help.
  const std::string help = run_in(f, {"--help"}).out;
  const std::string usage = help.substr(0, help.find('\n') + 1);
  ASSERT_EQ(usage.rfind("usage: diffci [N1 N2 ALPHA", 0), 0u) << help;
  const std::string missing = f.dir.path() + "/no such folder/report.txt";
  struct Case {
    std::vector<std::string> args;
    Settings settings;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"10", "12"}, {}, 2, "give the design: N1 N2 ALPHA"},
      {{"10", "12", "0.05", "7"}, {}, 2, "too many arguments: \"7\""},
      {{"10", "12", "0.05", "--bogus"}, {}, 2, "unknown option \"--bogus\""},
      {{"10", "12", "0.05", "--format", "xml"}, {}, 2, "--format takes tsv, csv or json, not \"xml\""},
      {{"10", "12", "0.05", "--method", "fast"}, {}, 2, "--method takes classic or certified, not \"fast\""},
      {{"10", "12", "0.05", "--output"}, {}, 2, "--output needs a value"},
      {{"10", "12", "0.05", "--outcome", "1"}, {}, 2, "--outcome needs two values: --outcome X1 X2"},
      {{"10", "12", "0.05", "--outcome=1"}, {}, 2, "--outcome needs two values: --outcome X1 X2"},
      {{"10", "12", "0.05", "--threads", "2", "--threads", "3"}, {}, 2, "--threads is given twice"},
      {{"10", "12", "0.05", "--open=yes"}, {}, 2, "--open takes no value"},
      {{"10", "12", "0.05", "--open"}, {}, 2, "--open opens the file of --output: give both"},
      {{"10", "12", "0.05", "--format", "csv", "--output", "r.txt"}, {}, 2,
       "--format sets what is printed, and with --output nothing is (unless --outcome)"},
      {{"ten", "12", "0.05"}, {}, 1, "the size of population 1 must be a whole number, not \"ten\""},
      {{"10", "-1", "0.05"}, {}, 1, "the size of population 2 must not be negative, not \"-1\""},
      {{"10", "2147483648", "0.05"}, {}, 1, "the size of population 2 is too large: \"2147483648\" (at most 2147483647)"},
      {{"10", "12", "1.5"}, {}, 1, "alpha must be a number strictly between 0 and 1, not \"1.5\""},
      {{"10", "12", "1e-17"}, {}, 1, "alpha \"1e-17\" is too small: 1 - alpha rounds to 1 in double precision"},
      {{"10", "12", "0.05", "--outcome", "11", "0"}, {}, 1, "the outcome (11, 0) is outside the design 10 x 12"},
      {{"10", "12", "0.05", "--outcome", "1", "-1"}, {}, 1, "--outcome takes two whole numbers, not \"-1\""},
      {{"10", "12", "0.05", "--threads", "0"}, {}, 1, "--threads must be a whole number from 1 to 1024, not \"0\""},
      {{"10", "12", "0.05"}, {{"DIFFCI_THREADS", std::string("four")}}, 1,
       "DIFFCI_THREADS must be a whole number from 1 to 1024, not \"four\""},
      {{"100000", "100000", "0.05"}, {}, 1,
       "the design 100000 x 100000 has 10000200001 outcomes, more than this program can number (at most "
       "2147483647), and would need about 4707 GiB of memory"},
      {{"2", "2", "0.05", "--output", ""}, {}, 1, "--output needs a file name, not \"\""},
      {{"2", "2", "0.05", "--output", missing}, {}, 1,
       "cannot write the report " + missing + ": cannot create a file in its directory: No such file or directory"},
  };
  for (const Case& c : cases) {
    const Outcome run = run_in(f, c.args, c.settings);
    EXPECT_EQ(run.status, c.status) << c.message;
    EXPECT_EQ(run.err, "diffci: " + c.message + "\n" + (c.status == 2 ? usage : ""));
    EXPECT_EQ(run.out, "") << c.message;
  }
  EXPECT_FALSE(scratch::exists(f.dir.path() + "/r.txt"));
  EXPECT_FALSE(scratch::exists(f.tmp + "/abcd1.txt"));
  EXPECT_TRUE(f.recorder.calls().empty());
}

}  // namespace

}  // namespace diffci

#endif  // _WIN32
