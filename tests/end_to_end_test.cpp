// Whole-program tests: the built diffci run with piped input, its temporary
// directory pointed at a scratch folder and its editor replaced by a script
// that records how it was called. The harness uses fork and exec, so these
// tests run on POSIX systems only.
#ifndef _WIN32

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/scratch.h"

extern char** environ;

namespace {

using scratch::Recorder;
using scratch::ScratchDir;

const std::string TRANSCRIPT =
    "TYPE THE SIZE OF POPULATION1 :\n"
    "TYPE THE SIZE OF POPULATION2 :\n"
    "TYPE A VALUE FOR ALPHA < e.g. 0.1 or 0.05 >:\n"
    "Press ENTER to exit\n";
const char HEADER[] = "s1\ts2\tlci\tupci\r\n";

// Time after which a run counts as hung and is killed.
constexpr int RUN_TIMEOUT_SECONDS = 300;

struct Outcome {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out, err;
};

// Environment settings for one run: a value sets the variable, nullopt
// removes it. VISUAL, EDITOR, DISPLAY, WAYLAND_DISPLAY and TMPDIR are always
// removed first, so the caller's session never leaks into a test.
using Settings = std::map<std::string, std::optional<std::string>>;

// Runs diffci with `input` on a pipe as its standard input and its output
// streams on pipes too. `file_size_limit`, when not negative, caps the size
// of the files it writes, as a full disk would.
Outcome run_diffci(const std::string& input, const Settings& settings, long file_size_limit = -1) {
  Settings all = {{"VISUAL", std::nullopt}, {"EDITOR", std::nullopt}, {"DISPLAY", std::nullopt},
                  {"WAYLAND_DISPLAY", std::nullopt}, {"TMPDIR", std::nullopt}};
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
  std::string exe = DIFFCI_EXE;
  char* argv[] = {&exe[0], nullptr};

  Outcome outcome;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return outcome;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], STDIN_FILENO);
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    if (file_size_limit >= 0) {
      struct rlimit limit;
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = static_cast<rlim_t>(file_size_limit);
      setrlimit(RLIMIT_FSIZE, &limit);
      // Ignored, a write past the limit fails with EFBIG instead of killing.
      signal(SIGXFSZ, SIG_IGN);
    }
    execve(argv[0], argv, envp.data());
    _exit(126);
  }
  for (int fd : {in_pipe[0], out_pipe[1], err_pipe[1]}) close(fd);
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
  time_t deadline = time(nullptr) + RUN_TIMEOUT_SECONDS;
  int open_streams = 2;
  bool hung = false;
  while (open_streams > 0) {
    if (time(nullptr) > deadline) {
      hung = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(streams, 2, 1000) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(streams[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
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
  if (hung) ADD_FAILURE() << "diffci did not finish within " << RUN_TIMEOUT_SECONDS << " s";
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  return outcome;
}

// One report line: an outcome and its rounded bounds as written.
struct Line {
  int x1, x2;
  std::string lower, upper;
};

// A count as the report writes it: decimal digits, no sign, no leading zero.
bool is_count(const std::string& field) {
  if (field.empty() || field.size() > 9 || (field[0] == '0' && field.size() > 1)) return false;
  return field.find_first_not_of("0123456789") == std::string::npos;
}

// A bound as the plain %g form writes a multiple of 0.001 between -1 and 1
// whose magnitude is at least 0.001: "1", "0.5", "0.063", with an optional
// minus sign, no trailing zero in the fraction.
bool is_bound(const std::string& field) {
  std::string magnitude = !field.empty() && field[0] == '-' ? field.substr(1) : field;
  if (magnitude == "1") return true;
  if (magnitude.size() < 3 || magnitude.size() > 5 || magnitude.compare(0, 2, "0.") != 0) return false;
  std::string fraction = magnitude.substr(2);
  return fraction.find_first_not_of("0123456789") == std::string::npos && fraction.back() != '0';
}

// Checks the layout of a report of design (n1, n2) and returns its lines:
// the header, CR LF after every line and nowhere else, four tab-separated
// fields, outcomes on the lattice in ascending (x1, x2) order, and bounds in
// the plain %g form of multiples of 0.001 between -1 and 1, lower <= upper.
std::vector<Line> parse_report(const std::string& bytes, int n1, int n2) {
  std::vector<Line> lines;
  EXPECT_EQ(bytes.compare(0, sizeof HEADER - 1, HEADER), 0) << bytes.substr(0, 40);
  if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0) {
    ADD_FAILURE() << "the report does not end in CR LF";
    return lines;
  }
  size_t at = sizeof HEADER - 1;
  while (at < bytes.size()) {
    size_t end = bytes.find("\r\n", at);
    std::string text = bytes.substr(at, end - at);
    at = end + 2;
    std::vector<std::string> fields;
    std::istringstream split(text);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (text.find_first_of("\r\n") != std::string::npos || fields.size() != 4 || text.back() == '\t' ||
        !is_count(fields[0]) || !is_count(fields[1]) || !is_bound(fields[2]) || !is_bound(fields[3])) {
      ADD_FAILURE() << "bad report line: \"" << text << "\"";
      continue;
    }
    Line line{std::stoi(fields[0]), std::stoi(fields[1]), fields[2], fields[3]};
    EXPECT_LE(line.x1, n1) << text;
    EXPECT_LE(line.x2, n2) << text;
    EXPECT_LE(std::stod(line.lower), std::stod(line.upper)) << text;
    if (!lines.empty()) {
      EXPECT_LT(std::make_pair(lines.back().x1, lines.back().x2), std::make_pair(line.x1, line.x2))
          << "lines out of order at " << text;
    }
    lines.push_back(line);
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

// One line for all three values, and the input ends at the closing wait.
TEST(EndToEndTest, ValuesOnOneLineGiveTheSameReport) {
  Fixture separate, together;
  ASSERT_TRUE(separate.dir.ok() && together.dir.ok());
  Outcome first = run_diffci("10\n12\n0.05\n\n", separate.editor_settings(separate.tmp));
  Outcome second = run_diffci("10 12 0.05\n", together.editor_settings(together.tmp));
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, TRANSCRIPT);
  EXPECT_EQ(second.err, "");
  std::string report = scratch::read_file(together.report());
  EXPECT_EQ(report.compare(0, sizeof HEADER - 1, HEADER), 0);
  EXPECT_EQ(report, scratch::read_file(separate.report()));
  EXPECT_EQ(together.recorder.calls(), std::vector<std::vector<std::string>>{{together.report()}});
}

TEST(EndToEndTest, ReportPathIsHandedOverUnparsed) {
  Fixture f;
  ASSERT_TRUE(f.dir.ok());
  std::string awkward = f.dir.make_dir("with space 'single' \"double\" $HOME `true`;&");
  struct Case {
    std::string tmpdir, report;
  } cases[] = {
      {awkward, awkward + "/abcd1.txt"},
      {f.tmp + "/", f.tmp + "/abcd1.txt"},  // no double slash
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir);
    unlink(f.recorder.calls_file.c_str());
    Outcome run = run_diffci("3 3 0.1\n", f.editor_settings(c.tmpdir));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(f.recorder.calls(), std::vector<std::vector<std::string>>{{c.report}});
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
    SCOPED_TRACE("full disk");
    Outcome run = run_diffci("10 12 0.05\n", f.editor_settings(f.tmp), 100);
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
      // designs whose tables cannot be held
      "2147483647 2147483647 0.05\n", "46000 46000 0.05\n",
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

}  // namespace

#endif  // _WIN32
