// Whole-program tests: the built diffci run with piped input, its temporary
// directory pointed at a scratch folder and its editor replaced by a script
// that records how it was called. The harness uses fork and exec, so these
// tests run on POSIX systems only.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "report/report.h"
#include "report/report_reader.h"
#include "tests/editor_recorder.h"
#include "tests/program_runner.h"
#include "tests/scratch.h"

namespace diffci {

namespace {

using scratch::Recorder;
using scratch::ScratchDir;

const std::string TRANSCRIPT =
    "TYPE THE SIZE OF POPULATION1 :\n"
    "TYPE THE SIZE OF POPULATION2 :\n"
    "TYPE A VALUE FOR ALPHA < e.g. 0.1 or 0.05 >:\n"
    "Press ENTER to exit\n";
const char HEADER[] = "s1\ts2\tlci\tupci\r\n";

const char ALPHA_PROMPT[] = "TYPE A VALUE FOR ALPHA < e.g. 0.1 or 0.05 >:\n";

// The line a classic run adds on standard error when its regions fall
// clearly below the level.
const char CLASSIC_WARNING[] = "diffci: warning: the classic intervals keep 1 - alpha only at their nuisance points";

// The error stream without a last line that is the classic run's warning.
std::string without_classic_warning(const std::string& err) {
  const std::size_t at = err.rfind(CLASSIC_WARNING);
  if (at == std::string::npos || (at > 0 && err[at - 1] != '\n')) return err;
  const std::size_t end = err.find('\n', at);
  if (end == std::string::npos || end + 1 != err.size()) return err;
  return err.substr(0, at);
}

using scratch::Outcome;
using scratch::RunOptions;
using scratch::Settings;
using scratch::UNPRIVILEGED;

// Runs diffci with `args` (none: the dialogue), `input` on its standard
// input; a signal in `options` is timed from the alpha prompt.
Outcome run_diffci(const std::string& input, const Settings& settings, RunOptions options = {},
                   const std::vector<std::string>& args = {}) {
  if (options.signal != 0 && options.signal_after.empty()) options.signal_after = ALPHA_PROMPT;
  return scratch::run_program(DIFFCI_EXE, args, input, settings, options);
}

// One report line: an outcome and its rounded bounds as written.
struct Line {
  int x1, x2;
  std::string lower, upper;
};

// Reads a report of design (n1, n2) with the report's own reader and checks
// that it is laid out byte for byte as the report writes its intervals (the
// header, tabs, CR LF, the bounds' %g form); returns its lines.
std::vector<Line> parse_report(const std::string& bytes, int n1, int n2) {
  std::vector<Line> lines;
  ReportIntervals report;
  std::string err;
  if (!diffci::parse_report(bytes, n1, n2, &report, &err)) {
    ADD_FAILURE() << err;
    return lines;
  }
  EXPECT_EQ(report_text(report), bytes) << "the report is not laid out as the report writes it";
  for (int x1 = 0; x1 <= n1; ++x1) {
    for (int x2 = 0; x2 <= n2; ++x2) {
      const int c = report.cell(x1, x2);
      if (!report.present[c]) continue;
      lines.push_back(Line{x1, x2, bound_text(report.lower[c] / 1000.0), bound_text(report.upper[c] / 1000.0)});
    }
  }
  return lines;
}

// The interval of the mirror outcome (n1 - x1, n2 - x2) is the negated
// interval of (x1, x2): the same regions accept the pair with the sign of
// delta reversed, and the rounding is symmetric about zero. With n1 and n2
// even, the centre outcome is its own mirror and its interval symmetric.
void expect_mirror_symmetry(const std::vector<Line>& lines, int n1, int n2) {
  std::map<std::pair<int, int>, const Line*> by_outcome;
  for (const Line& line : lines) by_outcome[{line.x1, line.x2}] = &line;
  for (const Line& line : lines) {
    auto mirror = by_outcome.find({n1 - line.x1, n2 - line.x2});
    if (mirror == by_outcome.end()) {
      ADD_FAILURE() << "(" << line.x1 << ", " << line.x2 << ") has a line, its mirror has none";
      continue;
    }
    EXPECT_EQ(std::stod(mirror->second->lower), -std::stod(line.upper)) << line.x1 << " " << line.x2;
    EXPECT_EQ(std::stod(mirror->second->upper), -std::stod(line.lower)) << line.x1 << " " << line.x2;
  }
}

using scratch::Fixture;

// In the sanitizer build the program run here is the sanitized one, so a leak
// found by LeakSanitizer at its exit would show in its error stream.
TEST(EndToEndTest, CompleteRunOnSeparateLines) {
  Fixture f;
  ASSERT_TRUE(f.dir.ok());
  Outcome run = run_diffci("10\n12\n0.05\n\n", f.editor_settings(f.tmp));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, TRANSCRIPT);
  EXPECT_EQ(run.err, "");

  std::string report = scratch::read_file(f.report());
  std::vector<Line> lines = parse_report(report, 10, 12);
  EXPECT_FALSE(lines.empty());
  EXPECT_LE(lines.size(), 11u * 13u);
  expect_mirror_symmetry(lines, 10, 12);
  // The editor was started once, on the finished report, and nothing else
  // was left in the temporary directory.
  EXPECT_EQ(f.recorder.calls(), std::vector<std::vector<std::string>>{{f.report()}});
  EXPECT_EQ(f.recorder.seen(), report);
  EXPECT_EQ(scratch::entries(f.tmp), std::vector<std::string>{"abcd1.txt"});
}

// One line for all three values, and the input ends at the closing wait;
// line ends typed on Windows.
TEST(EndToEndTest, ValuesOnOneLineOrWithCrLfGiveTheSameReport) {
  Fixture separate;
  ASSERT_TRUE(separate.dir.ok());
  Outcome first = run_diffci("10\n12\n0.05\n\n", separate.editor_settings(separate.tmp));
  EXPECT_EQ(first.status, 0);
  const std::string expected = scratch::read_file(separate.report());
  for (const char* input : {"10 12 0.05\n", "10\r\n12\r\n0.05\r\n\r\n", "10 12 0.05"}) {
    SCOPED_TRACE(input);
    Fixture other;
    ASSERT_TRUE(other.dir.ok());
    Outcome second = run_diffci(input, other.editor_settings(other.tmp));
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, TRANSCRIPT);
    EXPECT_EQ(second.err, "");
    std::string report = scratch::read_file(other.report());
    EXPECT_EQ(report.compare(0, sizeof HEADER - 1, HEADER), 0);
    EXPECT_EQ(report, expected);
    EXPECT_EQ(other.recorder.calls(), std::vector<std::vector<std::string>>{{other.report()}});
  }
}

// Designs at the edges of the lattice and alphas at the edges of (0, 1) run
// to a report of the right layout, mirror-symmetric, in bounded time. With
// alpha near 0 the growth cannot always reach its level and the trimming
// has little to remove; near 1 a seed alone reaches it.
TEST(EndToEndTest, EdgeDesignsAndExtremeAlphasEndWithAValidReport) {
  struct Case {
    int n1, n2;
    const char* alpha;
  } cases[] = {
      {0, 0, "0.05"},    {0, 300, "0.05"},  {300, 0, "0.05"},  {1, 300, "0.05"},
      {300, 1, "0.05"},  {12, 12, "0.05"},  {10, 10, "1e-12"}, {30, 30, "1e-15"},
      {10, 10, "1e-16"}, {10, 10, "0.999"}, {30, 30, "0.9999999999999999"},
  };
  RunOptions bounded;
  bounded.timeout_seconds = 120;
  for (const Case& c : cases) {
    const std::string input = std::to_string(c.n1) + " " + std::to_string(c.n2) + " " + c.alpha + "\n";
    SCOPED_TRACE(input);
    Fixture f;
    ASSERT_TRUE(f.dir.ok());
    Outcome run = run_diffci(input, f.editor_settings(f.tmp), bounded);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, TRANSCRIPT);
    EXPECT_EQ(without_classic_warning(run.err), "");
    std::vector<Line> lines = parse_report(scratch::read_file(f.report()), c.n1, c.n2);
    EXPECT_FALSE(lines.empty());
    expect_mirror_symmetry(lines, c.n1, c.n2);
  }
  // The single outcome of the 0 x 0 design is in every region, so its
  // interval runs from the first grid delta to its negation, rounded.
  Fixture f;
  ASSERT_TRUE(f.dir.ok());
  EXPECT_EQ(run_diffci("0 0 0.05\n", f.editor_settings(f.tmp)).status, 0);
  EXPECT_EQ(scratch::read_file(f.report()), std::string(HEADER) + "0\t0\t-1\t1\r\n");
}

// The classic run says on standard error, in one line, when its regions
// fall clearly below the level between their nuisance points or leave
// outcomes without an interval, and names the certified method; the
// transcript and the report stay as they are.
TEST(EndToEndTest, ClassicRunSaysWhenItFallsShort) {
  struct Case {
    const char* input;
    bool warns;
    const char* names;  // what the line must say
  } cases[] = {
      {"10 12 0.05\n", false, ""},
      {"20 20 0.05\n", false, ""},
      {"100 100 0.05\n", true, "falls to 0."},
      {"150 150 0.05\n", true, "24 outcomes have no interval"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Fixture f;
    ASSERT_TRUE(f.dir.ok());
    Outcome run = run_diffci(c.input, f.editor_settings(f.tmp));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, TRANSCRIPT);
    if (!c.warns) {
      EXPECT_EQ(run.err, "");
      continue;
    }
    EXPECT_EQ(run.err.find(CLASSIC_WARNING), 0u) << run.err;
    EXPECT_NE(run.err.find(c.names), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--method certified"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "more than one line: " << run.err;
  }
}

// diffci --method certified: the same dialogue, no warning, every outcome
// with an interval whose bounds are whole thousandths; a method that does
// not exist is a command line of the wrong shape.
TEST(EndToEndTest, CertifiedMethodForTheDialogue) {
  Fixture f;
  ASSERT_TRUE(f.dir.ok());
  Outcome run = run_diffci("8 5 0.05\n", f.editor_settings(f.tmp), {}, {"--method", "certified"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, TRANSCRIPT);
  EXPECT_EQ(run.err, "");
  std::vector<Line> lines = parse_report(scratch::read_file(f.report()), 8, 5);
  EXPECT_EQ(lines.size(), 9u * 6u);
  expect_mirror_symmetry(lines, 8, 5);

  run = run_diffci("8 5 0.05\n", f.editor_settings(f.tmp), {}, {"--method", "exact"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.find("diffci: --method takes classic or certified, not \"exact\"\n"), 0u) << run.err;
}

TEST(EndToEndTest, ReportPathIsHandedOverUnparsed) {
  Fixture f;
  ASSERT_TRUE(f.dir.ok());
  std::string awkward = f.dir.make_dir("with space 'single' \"double\" $HOME `true`;&");
  // An editor whose own path has blanks in it, named as a whole.
  Recorder spaced(f.dir.make_dir("my editor"));
  struct Case {
    std::string tmpdir, report;
    std::string editor;
    const Recorder* recorder;
    std::vector<std::string> before_path;  // the editor's own arguments
  } cases[] = {
      {awkward, awkward + "/abcd1.txt", f.recorder.script, &f.recorder, {}},
      {f.tmp + "/", f.tmp + "/abcd1.txt", f.recorder.script, &f.recorder, {}},  // no double slash
      {awkward, awkward + "/abcd1.txt", f.recorder.script + " --wait -n", &f.recorder, {"--wait", "-n"}},
      {awkward, awkward + "/abcd1.txt", spaced.script, &spaced, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir + " with " + c.editor);
    unlink(c.recorder->calls_file.c_str());
    Outcome run = run_diffci("3 3 0.1\n", {{"TMPDIR", c.tmpdir}, {"EDITOR", c.editor}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> args = c.before_path;
    args.push_back(c.report);
    EXPECT_EQ(c.recorder->calls(), std::vector<std::vector<std::string>>{args});
    EXPECT_EQ(scratch::read_file(c.report).compare(0, sizeof HEADER - 1, HEADER), 0);
  }
}

TEST(EndToEndTest, PlantedLinkIsReplacedAndItsTargetUntouched) {
  Fixture f;
  ASSERT_TRUE(f.dir.ok());
  std::string target = f.dir.path() + "/precious";
  scratch::write_file(target, "not a report");
  ASSERT_EQ(symlink(target.c_str(), f.report().c_str()), 0);
  Outcome run = run_diffci("3 3 0.1\n", f.editor_settings(f.tmp));
  EXPECT_EQ(run.status, 0);
  struct stat info;
  ASSERT_EQ(lstat(f.report().c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(scratch::read_file(f.report()).compare(0, sizeof HEADER - 1, HEADER), 0);
  EXPECT_EQ(scratch::read_file(target), "not a report");
}

// Without an editor the run still succeeds, and the user learns where the
// report is.
TEST(EndToEndTest, EditorMissingOrFailingToStartIsReported) {
  Fixture f;
  ASSERT_TRUE(f.dir.ok());
  Settings settings[] = {
      {{"TMPDIR", f.tmp}},
      {{"TMPDIR", f.tmp}, {"EDITOR", f.tools + "/no-such-editor"}},
  };
  for (const Settings& setting : settings) {
    Outcome run = run_diffci("3 3 0.1\n", setting);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, TRANSCRIPT);
    EXPECT_NE(run.err.find(f.report()), std::string::npos) << run.err;
    EXPECT_EQ(scratch::read_file(f.report()).compare(0, sizeof HEADER - 1, HEADER), 0);
  }
}

// Tests of all the error paths follow. Each must end with a message on the
// standard error stream and a non-zero status, without starting the editor.

TEST(EndToEndTest, ReportThatCannotBeWrittenFailsTheRun) {
  Fixture f;
  ASSERT_TRUE(f.dir.ok());
  {
    SCOPED_TRACE("missing temporary directory");
    std::string missing = f.dir.path() + "/no such dir";
    Outcome run = run_diffci("3 3 0.1\n", f.editor_settings(missing));
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(missing), std::string::npos) << run.err;
    EXPECT_FALSE(scratch::exists(missing));
  }
  {
    SCOPED_TRACE("a directory named abcd1.txt");
    std::string in_the_way = f.dir.make_dir("blocked") + "/abcd1.txt";
    ASSERT_EQ(mkdir(in_the_way.c_str(), 0755), 0);
    Outcome run = run_diffci("3 3 0.1\n", f.editor_settings(f.dir.path() + "/blocked"));
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(in_the_way), std::string::npos) << run.err;
    EXPECT_TRUE(scratch::entries(in_the_way).empty());
    EXPECT_EQ(scratch::entries(f.dir.path() + "/blocked"), std::vector<std::string>{"abcd1.txt"});
  }
  {
    SCOPED_TRACE("a read-only abcd1.txt");
    std::string dir = f.dir.make_dir("read-only report");
    scratch::write_file(dir + "/abcd1.txt", "kept\r\n");
    ASSERT_EQ(chmod((dir + "/abcd1.txt").c_str(), 0444), 0);
    Outcome run = run_diffci("3 3 0.1\n", f.editor_settings(dir));
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(dir + "/abcd1.txt: the file is read-only"), std::string::npos) << run.err;
    EXPECT_EQ(scratch::read_file(dir + "/abcd1.txt"), "kept\r\n");
    EXPECT_EQ(scratch::entries(dir), std::vector<std::string>{"abcd1.txt"});
  }
  {
    // Root may write anywhere, so then the program runs as another user.
    SCOPED_TRACE("a temporary directory that is not writable");
    std::string dir = f.dir.make_dir("not writable");
    ASSERT_EQ(chmod(f.dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    RunOptions as_user;
    as_user.unprivileged = true;
    Outcome run = run_diffci("3 3 0.1\n", f.editor_settings(dir), as_user);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(dir + "/abcd1.txt: cannot create a file in its directory: " + strerror(EACCES)),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(scratch::entries(dir).empty());
  }
  {
    SCOPED_TRACE("full disk");
    RunOptions full_disk;
    full_disk.file_size_limit = 100;
    Outcome run = run_diffci("10 12 0.05\n", f.editor_settings(f.tmp), full_disk);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(f.report()), std::string::npos) << run.err;
    EXPECT_TRUE(scratch::entries(f.tmp).empty());
  }
  EXPECT_TRUE(f.recorder.calls().empty());
}

TEST(EndToEndTest, InputThatCannotServeStartsNoComputation) {
  Fixture f;
  ASSERT_TRUE(f.dir.ok());
  const char* inputs[] = {
      // sizes that are no whole number, negative or beyond int
      "12.5 3 0.1\n", "1e3 3 0.1\n", "0x10 3 0.1\n", "12abc 3 0.1\n", "-3 3 0.1\n", "3 -1 0.1\n",
      "2147483648 3 0.1\n",
      // alpha outside (0, 1) or no number
      "3 3 0\n", "3 3 1\n", "3 3 -0.5\n", "3 3 nan\n", "3 3 inf\n", "3 3 0.1x\n",
      // input that ends before all three values
      "", "3\n", "3 3\n",
  };
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    Outcome run = run_diffci(input, f.editor_settings(f.tmp));
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.status, -1) << "diffci did not exit normally";
    EXPECT_FALSE(run.err.empty());
    EXPECT_EQ(run.out.find("Press ENTER to exit"), std::string::npos) << run.out;
    EXPECT_TRUE(scratch::entries(f.tmp).empty());
  }
  EXPECT_TRUE(f.recorder.calls().empty());
}

// Designs beyond int numbering or any machine's memory are refused with
// their need before the computation starts (a table of their size could not
// be allocated, so a later refusal would not come with this message).
TEST(EndToEndTest, DesignsTooLargeAreRefusedWithTheirNeed) {
  Fixture f;
  ASSERT_TRUE(f.dir.ok());
  struct Case {
    const char* input;
    const char* message;
  } cases[] = {
      {"100000 100000 0.05\n",
       "the design 100000 x 100000 has 10000200001 outcomes, more than this program can number (at most "
       "2147483647), and would need about 4707 GiB of memory"},
      {"2147483647 0 0.05\n", "2147483648 outcomes, more than this program can number"},
      {"0 2147483647 0.05\n", "2147483648 outcomes, more than this program can number"},
      {"2147483647 2147483647 0.05\n", "GiB of memory"},
      {"46000 46000 0.05\n", "the design 46000 x 46000 needs about 1022812 MiB of memory, more than this process can have"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Outcome run = run_diffci(c.input, f.editor_settings(f.tmp));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Press ENTER to exit"), std::string::npos) << run.out;
    EXPECT_TRUE(scratch::entries(f.tmp).empty());
  }
  EXPECT_TRUE(f.recorder.calls().empty());
}

// A limit on the process below what the design needs (the machine itself
// has enough): the design is refused up front with its need, or a failed
// allocation ends the run with a message; never an abort.
// AddressSanitizer reserves terabytes of address space and cannot run under
// such a limit.
TEST(EndToEndTest, AllocationFailureUnderAProcessLimitEndsWithAMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under an address space limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer cannot run under an address space limit";
#endif
#endif
  Fixture f;
  ASSERT_TRUE(f.dir.ok());
  Settings settings = f.editor_settings(f.tmp);
  RunOptions limited;
  limited.address_space_limit = 64L << 20;
  for (const char* threads : {"1", "4"}) {
    settings["DIFFCI_THREADS"] = std::string(threads);
    Outcome run = run_diffci("1500 1500 0.05\n", settings, limited);
    EXPECT_EQ(run.status, 1) << "signal " << run.signal;
    EXPECT_NE(run.err.find("more than this process can have (64 MiB)"), std::string::npos) << run.err;
  }
  EXPECT_TRUE(scratch::entries(f.tmp).empty());
  EXPECT_TRUE(f.recorder.calls().empty());
}

// An interrupt while the regions are built ends the program by that signal
// (a non-zero status to its shell), with no report, no temporary file and no
// editor. One thread keeps the run long enough on any machine; the write
// itself is interrupted in the platform tests.
TEST(EndToEndTest, InterruptDuringTheComputationLeavesNothing) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    Fixture f;
    ASSERT_TRUE(f.dir.ok());
    Settings settings = f.editor_settings(f.tmp);
    settings["DIFFCI_THREADS"] = std::string("1");
    RunOptions interrupt;
    interrupt.signal = sig;
    interrupt.signal_delay_ms = 300;
    Outcome run = run_diffci("300 300 0.05\n", settings, interrupt);
    EXPECT_EQ(run.signal, sig) << "status " << run.status;
    EXPECT_EQ(run.out, TRANSCRIPT.substr(0, TRANSCRIPT.find("Press")));
    EXPECT_TRUE(scratch::entries(f.tmp).empty());
    EXPECT_TRUE(f.recorder.calls().empty());
  }
}

// In a shared directory with the sticky bit, as /tmp is, a report name that
// another user holds (a planted link or a file) is neither followed nor
// replaced. Needs root to plant the entries as another user.
TEST(EndToEndTest, AnotherUsersEntryInASharedDirectoryIsLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to create entries owned by another user";
  constexpr uid_t OTHER = 4242;
  Fixture f;
  ASSERT_TRUE(f.dir.ok());
  ASSERT_EQ(chmod(f.dir.path().c_str(), 0755), 0);
  std::string target = f.dir.path() + "/precious";
  scratch::write_file(target, "not a report");
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "a planted link" : "another user's file");
    std::string shared = f.dir.make_dir(link ? "shared-link" : "shared-file");
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    std::string report = shared + "/abcd1.txt";
    if (link) {
      ASSERT_EQ(symlink(target.c_str(), report.c_str()), 0);
    } else {
      scratch::write_file(report, "theirs\r\n");
    }
    ASSERT_EQ(lchown(report.c_str(), OTHER, OTHER), 0);
    RunOptions as_user;
    as_user.unprivileged = true;
    Outcome run = run_diffci("3 3 0.1\n", f.editor_settings(shared), as_user);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(report + ": it belongs to another user (uid 4242)"), std::string::npos) << run.err;
    struct stat info;
    ASSERT_EQ(lstat(report.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, OTHER);
    EXPECT_EQ(S_ISLNK(info.st_mode), link);
    if (!link) {
      EXPECT_EQ(scratch::read_file(report), "theirs\r\n");
    }
    EXPECT_EQ(scratch::entries(shared), std::vector<std::string>{"abcd1.txt"});
  }
  EXPECT_EQ(scratch::read_file(target), "not a report");
  EXPECT_TRUE(f.recorder.calls().empty());
}

}  // namespace

}  // namespace diffci

#else  // _WIN32

#include <gtest/gtest.h>

namespace diffci {

// The harness needs fork, pipes and editor scripts; on Windows the built
// diffci.exe is run end to end by scripts/windows-check.sh instead.
TEST(EndToEndTest, NeedsPosix) {
  GTEST_SKIP() << "whole-program tests use fork, TMPDIR and editor scripts: POSIX only";
}

}  // namespace diffci

#endif  // _WIN32
