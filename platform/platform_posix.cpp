#include "platform/platform.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace diffci {

namespace platform {

namespace {


// The shell's status for a command it could not run (126: found but not
// executable, 127: not found).
bool shell_could_not_run(int status) {
  return WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127);
}

std::string errno_text(int code) { return strerror(code); }

// The signals that end the program when a user or the system asks it to stop.
const int TERMINATING[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int TERMINATING_COUNT = sizeof TERMINATING / sizeof TERMINATING[0];

// The name of the temporary file while it exists under that name, for the
// handler below; null otherwise. A lock-free atomic may be read in a handler.
std::atomic<const char*> pending_temp{nullptr};

// Removes the unfinished temporary file, then lets the signal end the
// process as it would have without us (the signal stays blocked until the
// handler returns, and is then taken with its default action).
extern "C" void remove_temp_and_die(int sig) {
  if (const char* temp = pending_temp.load()) unlink(temp);
  signal(sig, SIG_DFL);
  raise(sig);
}

// While a report is being written: a terminating signal removes the
// temporary file before the process ends, and a file size limit makes
// write() fail (EFBIG) rather than kill the process. Signals that the caller
// ignores (nohup, a background job) stay ignored. Restores everything when it
// goes.
class WriteGuard {
 public:
  WriteGuard() {
    sigemptyset(&terminating_);
    for (int sig : TERMINATING) sigaddset(&terminating_, sig);
    block();
    struct sigaction cleanup = {};
    cleanup.sa_handler = remove_temp_and_die;
    sigemptyset(&cleanup.sa_mask);
    for (int i = 0; i < TERMINATING_COUNT; ++i) {
      sigaction(TERMINATING[i], nullptr, &old_[i]);
      if (old_[i].sa_handler == SIG_DFL) sigaction(TERMINATING[i], &cleanup, nullptr);
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &old_xfsz_);
    unblock();
  }
  ~WriteGuard() {
    block();
    pending_temp.store(nullptr);
    for (int i = 0; i < TERMINATING_COUNT; ++i) sigaction(TERMINATING[i], &old_[i], nullptr);
    sigaction(SIGXFSZ, &old_xfsz_, nullptr);
    unblock();
  }
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;

  // Between block() and unblock() no terminating signal is taken, so the
  // file's existence and `pending_temp` change together.
  void block() {
    if (!blocked_) sigprocmask(SIG_BLOCK, &terminating_, &saved_mask_);
    blocked_ = true;
  }
  void unblock() {
    if (blocked_) sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
    blocked_ = false;
  }

 private:
  bool blocked_ = false;
  sigset_t terminating_, saved_mask_;
  struct sigaction old_[TERMINATING_COUNT];
  struct sigaction old_xfsz_;
};

// Removes the half-written temporary file and records why the write failed.
bool fail_write(const std::string& temp, int fd, const char* what, int code, std::string* err) {
  if (fd >= 0) close(fd);
  unlink(temp.c_str());
  *err = std::string(what) + ": " + errno_text(code);
  return false;
}

// The value of an environment variable, or "" when unset.
std::string env_value(const char* name) {
  const char* value = getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// True when `name` is an executable file in one of the directories of $PATH.
bool on_path(const char* name) {
  std::string dirs = env_value("PATH");
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // An empty entry of $PATH stands for the current directory.
    std::string dir = end == start ? std::string(".") : dirs.substr(start, end - start);
    std::string candidate = dir + "/" + name;
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// Runs `args` (args[0] looked up on $PATH) with this process's terminal and
// waits for it. While it runs, an interrupt typed at the terminal goes to the
// editor alone, as it would if the editor had been started from the shell.
// Returns false when the process could not be started; `status` is its wait
// status otherwise.
bool run_and_wait(const std::vector<std::string>& args, int* status, std::string* err) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  struct sigaction ignore = {}, old_int = {}, old_quit = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);

  // The child starts with the default dispositions, not the ignored ones.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int code = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  bool started = code == 0;
  if (!started) {
    *err = "cannot start " + args[0] + ": " + errno_text(code);
  } else {
    while (waitpid(pid, status, 0) < 0) {
      if (errno != EINTR) {
        *err = "lost track of " + args[0] + ": " + errno_text(errno);
        started = false;
        break;
      }
    }
  }

  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return started;
}

}  // namespace

bool temp_directory(std::string* dir, std::string* /*err*/) {
  std::string tmpdir = env_value("TMPDIR");
  *dir = tmpdir.empty() ? std::string("/tmp") : tmpdir;
  return true;
}

std::string path_in(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool replace_file(const std::string& path, const std::string& bytes, std::string* err) {
  // lstat, not stat: a link at `path` is replaced by the rename below, whatever
  // it points to; only a real directory under the name stops us.
  struct stat info;
  const bool present = lstat(path.c_str(), &info) == 0;
  if (present && S_ISDIR(info.st_mode)) {
    *err = "a directory of that name is in the way";
    return false;
  }
  // A report that its owner made read-only is kept, whoever runs us (the
  // rename below would not ask).
  if (present && S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0) {
    *err = "the file is read-only: make it writable or remove it";
    return false;
  }

  // mkstemp creates the file with O_EXCL, so nothing planted under the
  // temporary name is opened either.
  std::string temp = path + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  WriteGuard guard;
  guard.block();
  int fd = mkstemp(name.data());
  const int mkstemp_errno = errno;
  if (fd >= 0) pending_temp.store(name.data());
  guard.unblock();
  if (fd < 0) {
    *err = "cannot create a file in its directory: " + errno_text(mkstemp_errno);
    return false;
  }
  temp = name.data();

  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail_write(temp, fd, "write failed", errno, err);
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  // A delayed write error (a full disk on some file systems) shows up here.
  if (fsync(fd) != 0 && errno != EINVAL) return fail_write(temp, fd, "flush failed", errno, err);
  if (close(fd) != 0) return fail_write(temp, -1, "close failed", errno, err);
  guard.block();
  if (rename(temp.c_str(), path.c_str()) != 0) {
    const int code = errno;
    // In a shared directory with the sticky bit (/tmp) an entry of another
    // user, a file or a planted link, cannot be replaced.
    if ((code == EPERM || code == EACCES) && lstat(path.c_str(), &info) == 0 && info.st_uid != geteuid()) {
      unlink(temp.c_str());
      *err = "it belongs to another user (uid " + std::to_string(info.st_uid) +
             "), who alone may replace it there; remove it or set TMPDIR to a directory of your own";
      return false;
    }
    return fail_write(temp, -1, "cannot move the new file into place", code, err);
  }
  return true;
}

bool open_in_editor(const std::string& path, std::string* err) {
  std::string editor = env_value("VISUAL");
  if (editor.empty()) editor = env_value("EDITOR");
  int status = 0;
  std::string why;

  if (!editor.empty()) {
    // The setting is a command line of its own ("code --wait"), so the shell
    // splits it; the path travels as "$1" and is never parsed. A setting that
    // names an executable file as a whole (a path with blanks in it) is run
    // as it stands.
    struct stat info;
    const bool whole_file = editor.find('/') != std::string::npos && stat(editor.c_str(), &info) == 0 &&
                            S_ISREG(info.st_mode) && access(editor.c_str(), X_OK) == 0;
    const std::vector<std::string> command =
        whole_file ? std::vector<std::string>{editor, path}
                   : std::vector<std::string>{"/bin/sh", "-c", editor + " \"$@\"", editor, path};
    if (run_and_wait(command, &status, &why) && (whole_file || !shell_could_not_run(status))) {
      return true;
    }
    *err = "the editor '" + editor + "' could not be started" + (why.empty() ? "" : ": " + why);
    return false;
  }

  bool graphical = !env_value("DISPLAY").empty() || !env_value("WAYLAND_DISPLAY").empty();
  if (graphical && on_path("xdg-open")) {
    if (run_and_wait({"xdg-open", path}, &status, &why) && WIFEXITED(status) &&
        WEXITSTATUS(status) == 0) {
      return true;
    }
    *err = "xdg-open could not open it" + (why.empty() ? "" : ": " + why) +
           "; set VISUAL or EDITOR to choose an editor";
    return false;
  }

  // A terminal editor on a pipe hangs or fails, so only with a terminal.
  if (isatty(STDIN_FILENO) && on_path("sensible-editor")) {
    if (run_and_wait({"sensible-editor", path}, &status, &why) && !shell_could_not_run(status)) {
      return true;
    }
    *err = "sensible-editor could not be started" + (why.empty() ? "" : ": " + why);
    return false;
  }

  *err = "no editor to open it: set VISUAL or EDITOR";
  return false;
}

bool open_with_viewer(const std::string& path, std::string* err) {
  if (env_value("DISPLAY").empty() && env_value("WAYLAND_DISPLAY").empty()) {
    *err = "no graphical session to show it in (DISPLAY and WAYLAND_DISPLAY are unset)";
    return false;
  }
  if (!on_path("xdg-open")) {
    *err = "xdg-open is not installed";
    return false;
  }
  int status = 0;
  std::string why;
  if (run_and_wait({"xdg-open", path}, &status, &why) && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  *err = "xdg-open could not open it" + (why.empty() ? "" : ": " + why);
  return false;
}

bool stderr_is_terminal() { return isatty(STDERR_FILENO) != 0; }

unsigned core_count() {
  unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : count;
}

}  // namespace platform

}  // namespace diffci
