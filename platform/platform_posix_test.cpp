// The POSIX side of the platform layer: the temporary directory, the safe
// replacement of the report and the choice and start of the editor.
#ifndef _WIN32

#include "platform/platform.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/editor_recorder.h"
#include "tests/scratch.h"

namespace diffci {

namespace {

using scratch::Recorder;
using scratch::ScratchDir;

// Sets (or, with nullopt, removes) an environment variable for one scope.
class EnvSetting {
 public:
  EnvSetting(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  ~EnvSetting() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
  EnvSetting(const EnvSetting&) = delete;
  EnvSetting& operator=(const EnvSetting&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// No editor chosen by the environment, no graphical session.
struct NoEditorSettings {
  EnvSetting visual{"VISUAL", std::nullopt}, editor{"EDITOR", std::nullopt},
      display{"DISPLAY", std::nullopt}, wayland{"WAYLAND_DISPLAY", std::nullopt};
};

TEST(PlatformPosixTest, TemporaryDirectoryComesFromTmpdir) {
  struct Case {
    std::optional<std::string> tmpdir;
    std::string expected;
  } cases[] = {
      {std::nullopt, "/tmp"},
      {std::string(""), "/tmp"},
      {std::string("/var/scratch"), "/var/scratch"},
      {std::string("/var/scratch/"), "/var/scratch/"},
      {std::string("relative dir"), "relative dir"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EnvSetting tmpdir("TMPDIR", c.tmpdir);
    std::string dir, err;
    ASSERT_TRUE(platform::temp_directory(&dir, &err));
    EXPECT_EQ(dir, c.expected);
  }
}

TEST(PlatformPosixTest, ReportPathJoinsWithOneSlash) {
  EXPECT_EQ(platform::path_in("/tmp", "abcd1.txt"), "/tmp/abcd1.txt");
  EXPECT_EQ(platform::path_in("/tmp/", "abcd1.txt"), "/tmp/abcd1.txt");
  EXPECT_EQ(platform::path_in("/", "abcd1.txt"), "/abcd1.txt");
  EXPECT_EQ(platform::path_in("/a b/c", "abcd1.txt"), "/a b/c/abcd1.txt");
}

TEST(PlatformPosixTest, ReplaceFileWritesTheBytesExactly) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string path = dir.path() + "/abcd1.txt";
  const char raw[] = "s1\ts2\r\n0\t0\r\n\0tail\n";
  std::string bytes(raw, sizeof raw - 1);
  std::string err;
  ASSERT_TRUE(platform::replace_file(path, bytes, &err)) << err;
  EXPECT_EQ(scratch::read_file(path), bytes);

  // An earlier, longer file is replaced whole, and no temporary file stays.
  scratch::write_file(path, std::string(5000, 'x'));
  ASSERT_TRUE(platform::replace_file(path, "new\r\n", &err)) << err;
  EXPECT_EQ(scratch::read_file(path), "new\r\n");
  EXPECT_EQ(scratch::entries(dir.path()), std::vector<std::string>{"abcd1.txt"});
}

TEST(PlatformPosixTest, ReplaceFileReplacesAPlantedLinkInsteadOfFollowingIt) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string target = dir.path() + "/precious";
  std::string target_dir = dir.make_dir("elsewhere");
  scratch::write_file(target, "keep me");
  for (const std::string& pointee : {target, target_dir, dir.path() + "/missing"}) {
    SCOPED_TRACE(pointee);
    std::string path = dir.path() + "/abcd1.txt";
    ASSERT_EQ(symlink(pointee.c_str(), path.c_str()), 0);
    std::string err;
    ASSERT_TRUE(platform::replace_file(path, "report\r\n", &err)) << err;
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(scratch::read_file(path), "report\r\n");
    unlink(path.c_str());
  }
  EXPECT_EQ(scratch::read_file(target), "keep me");
  EXPECT_TRUE(scratch::entries(target_dir).empty());
  EXPECT_FALSE(scratch::exists(dir.path() + "/missing"));
}

// Tests of the error paths of replace_file follow.

TEST(PlatformPosixTest, ReplaceFileRefusesADirectoryAndAMissingFolder) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string in_the_way = dir.make_dir("abcd1.txt");
  std::string err;
  EXPECT_FALSE(platform::replace_file(in_the_way, "x", &err));
  EXPECT_NE(err.find("directory"), std::string::npos) << err;
  EXPECT_EQ(scratch::entries(dir.path()), std::vector<std::string>{"abcd1.txt"});

  std::string missing = dir.path() + "/no such folder/abcd1.txt";
  err.clear();
  EXPECT_FALSE(platform::replace_file(missing, "x", &err));
  EXPECT_NE(err.find(strerror(ENOENT)), std::string::npos) << err;
}

// A file size limit makes write() fail part way, as a full disk does.
TEST(PlatformPosixTest, ReplaceFileFailsCleanlyWhenTheDiskIsFull) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string path = dir.path() + "/abcd1.txt";
  scratch::write_file(path, "earlier report\r\n");

  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  small.rlim_cur = 100;
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string err;
  bool written = platform::replace_file(path, std::string(1000, 'r'), &err);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(written);
  EXPECT_NE(err.find(strerror(EFBIG)), std::string::npos) << err;
  EXPECT_EQ(scratch::read_file(path), "earlier report\r\n");
  EXPECT_EQ(scratch::entries(dir.path()), std::vector<std::string>{"abcd1.txt"});
}

TEST(PlatformPosixTest, ReplaceFileKeepsAReadOnlyReport) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string path = dir.path() + "/abcd1.txt";
  scratch::write_file(path, "earlier report\r\n");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  std::string err;
  EXPECT_FALSE(platform::replace_file(path, "new\r\n", &err));
  EXPECT_NE(err.find("read-only"), std::string::npos) << err;
  EXPECT_EQ(scratch::read_file(path), "earlier report\r\n");
  EXPECT_EQ(scratch::entries(dir.path()), std::vector<std::string>{"abcd1.txt"});
}

double seconds_now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// A child writes a large report; as soon as its temporary file shows, the
// child is stopped, and only if the file is still there (so the rename has
// not happened) is the signal sent and the child let go. A terminating
// signal must end the child by that signal and remove the temporary file,
// leaving the earlier report as it was; a signal that the caller ignores
// stays ignored and the write completes.
TEST(PlatformPosixTest, TerminatingSignalDuringTheWriteLeavesNoTemporaryFile) {
  const std::string bytes(64 << 20, 'r');
  struct Case {
    int sig;
    bool ignored;
  } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGHUP, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.ignored ? " (ignored)" : ""));
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::string path = dir.path() + "/abcd1.txt";
    bool caught = false;
    for (int attempt = 0; attempt < 10 && !caught; ++attempt) {
      scratch::write_file(path, "earlier report\r\n");
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        signal(c.sig, c.ignored ? SIG_IGN : SIG_DFL);
        std::string err;
        _exit(platform::replace_file(path, bytes, &err) ? 0 : 1);
      }
      const double deadline = seconds_now() + 30;
      while (!caught && seconds_now() < deadline) {
        if (scratch::entries(dir.path()).size() < 2) {
          int status = 0;
          if (waitpid(pid, &status, WNOHANG) == pid) break;  // done before we looked
          continue;
        }
        kill(pid, SIGSTOP);
        int status = 0;
        waitpid(pid, &status, WUNTRACED);
        caught = scratch::entries(dir.path()).size() == 2;
        if (caught) kill(pid, c.sig);
        kill(pid, SIGCONT);
        break;
      }
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (!caught) continue;
      if (c.ignored) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(scratch::read_file(path).size(), bytes.size());
      } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
        EXPECT_EQ(scratch::read_file(path), "earlier report\r\n");
      }
      EXPECT_EQ(scratch::entries(dir.path()), std::vector<std::string>{"abcd1.txt"});
    }
    EXPECT_TRUE(caught) << "never saw the temporary file while it was written";
  }
}

// After a write, the signals are as they were.
TEST(PlatformPosixTest, ReplaceFileRestoresSignalDispositions) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  void (*old_hup)(int) = signal(SIGHUP, SIG_IGN);
  std::string err;
  ASSERT_TRUE(platform::replace_file(dir.path() + "/abcd1.txt", "report\r\n", &err)) << err;
  for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGXFSZ, SIGHUP}) {
    struct sigaction now;
    ASSERT_EQ(sigaction(sig, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, sig == SIGHUP ? SIG_IGN : SIG_DFL) << strsignal(sig);
  }
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) EXPECT_FALSE(sigismember(&blocked, sig)) << strsignal(sig);
  signal(SIGHUP, old_hup);
}

// A path that a shell would take apart in every possible way.
const char AWKWARD_NAME[] = "a b 'c' \"d\" $HOME `true` ; & | * \\ e";

TEST(PlatformPosixTest, EditorGetsThePathAsOneArgument) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string path = dir.make_dir(AWKWARD_NAME) + "/abcd1.txt";
  scratch::write_file(path, "report\r\n");
  NoEditorSettings none;

  {
    Recorder recorder(dir.make_dir("plain"));
    EnvSetting editor("EDITOR", recorder.script);
    std::string err;
    EXPECT_TRUE(platform::open_in_editor(path, &err)) << err;
    EXPECT_EQ(recorder.calls(), std::vector<std::vector<std::string>>{{path}});
    EXPECT_EQ(recorder.seen(), "report\r\n");
  }
  {
    // The editor setting is a command line of its own: its words are split.
    Recorder recorder(dir.make_dir("with-arguments"));
    EnvSetting editor("EDITOR", recorder.script + " --wait  -n");
    std::string err;
    EXPECT_TRUE(platform::open_in_editor(path, &err)) << err;
    EXPECT_EQ(recorder.calls(), (std::vector<std::vector<std::string>>{{"--wait", "-n", path}}));
  }
  {
    // A setting that names an executable file whose own path has blanks is
    // run as it stands.
    Recorder recorder(dir.make_dir("my editor"));
    EnvSetting editor("EDITOR", recorder.script);
    std::string err;
    EXPECT_TRUE(platform::open_in_editor(path, &err)) << err;
    EXPECT_EQ(recorder.calls(), std::vector<std::vector<std::string>>{{path}});
  }
  {
    // VISUAL wins over EDITOR.
    Recorder visual_recorder(dir.make_dir("visual")), editor_recorder(dir.make_dir("editor"));
    EnvSetting visual("VISUAL", visual_recorder.script);
    EnvSetting editor("EDITOR", editor_recorder.script);
    std::string err;
    EXPECT_TRUE(platform::open_in_editor(path, &err)) << err;
    EXPECT_EQ(visual_recorder.calls().size(), 1u);
    EXPECT_TRUE(editor_recorder.calls().empty());
  }
  {
    // An editor that runs but fails was still started.
    Recorder recorder(dir.make_dir("failing"), /*exit_status=*/1);
    EnvSetting editor("EDITOR", recorder.script);
    std::string err;
    EXPECT_TRUE(platform::open_in_editor(path, &err)) << err;
    EXPECT_EQ(recorder.calls().size(), 1u);
  }
}

TEST(PlatformPosixTest, GraphicalSessionWithoutSettingUsesXdgOpen) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string bin = dir.make_dir("bin");
  Recorder recorder(bin);
  ASSERT_EQ(rename(recorder.script.c_str(), (bin + "/xdg-open").c_str()), 0);
  std::string path = dir.make_dir(AWKWARD_NAME) + "/abcd1.txt";
  scratch::write_file(path, "report\r\n");

  NoEditorSettings none;
  EnvSetting display("WAYLAND_DISPLAY", std::string("wayland-0"));
  EnvSetting search_path("PATH", bin + ":/usr/bin:/bin");
  std::string err;
  EXPECT_TRUE(platform::open_in_editor(path, &err)) << err;
  EXPECT_EQ(recorder.calls(), std::vector<std::vector<std::string>>{{path}});
}

// Tests of the error paths of open_in_editor follow: each returns false with
// a message that says what could not be started.

TEST(PlatformPosixTest, EditorThatCannotStartIsReported) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string path = dir.path() + "/abcd1.txt";
  scratch::write_file(path, "report\r\n");
  NoEditorSettings none;
  for (const std::string& setting : {dir.path() + "/no-such-editor", std::string("/etc/passwd"),
                                     std::string("no-such-editor-on-path --wait")}) {
    SCOPED_TRACE(setting);
    EnvSetting editor("EDITOR", setting);
    std::string err;
    EXPECT_FALSE(platform::open_in_editor(path, &err));
    EXPECT_NE(err.find("'" + setting + "' could not be started"), std::string::npos) << err;
  }
}

TEST(PlatformPosixTest, FailingXdgOpenIsReported) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string bin = dir.make_dir("bin");
  Recorder recorder(bin, /*exit_status=*/3);
  ASSERT_EQ(rename(recorder.script.c_str(), (bin + "/xdg-open").c_str()), 0);
  std::string path = dir.path() + "/abcd1.txt";
  scratch::write_file(path, "report\r\n");

  NoEditorSettings none;
  EnvSetting display("DISPLAY", std::string(":0"));
  EnvSetting search_path("PATH", bin + ":/usr/bin:/bin");
  std::string err;
  EXPECT_FALSE(platform::open_in_editor(path, &err));
  EXPECT_EQ(recorder.calls().size(), 1u);
  EXPECT_NE(err.find("xdg-open"), std::string::npos) << err;
}

TEST(PlatformPosixTest, NothingToStartWithoutSettingSessionOrTerminal) {
  if (isatty(STDIN_FILENO)) GTEST_SKIP() << "standard input is a terminal: sensible-editor would start";
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string bin = dir.make_dir("bin");
  // An xdg-open on the path must not be used without a graphical session.
  Recorder recorder(bin);
  ASSERT_EQ(rename(recorder.script.c_str(), (bin + "/xdg-open").c_str()), 0);
  std::string path = dir.path() + "/abcd1.txt";
  NoEditorSettings none;
  EnvSetting search_path("PATH", bin + ":/usr/bin:/bin");
  std::string err;
  EXPECT_FALSE(platform::open_in_editor(path, &err));
  EXPECT_NE(err.find("EDITOR"), std::string::npos) << err;
  EXPECT_TRUE(recorder.calls().empty());
}

}  // namespace

}  // namespace diffci

#endif  // _WIN32
