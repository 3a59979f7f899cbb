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

#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace platform {

namespace {

const char REPORT_NAME[] = "abcd1.txt";

// The shell's status for a command it could not run (126: found but not
// executable, 127: not found).
bool shell_could_not_run(int status) {
  return WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127);
}

std::string errno_text(int code) { return strerror(code); }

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

std::string report_path(const std::string& dir) {
  if (!dir.empty() && dir.back() == '/') return dir + REPORT_NAME;
  return dir + "/" + REPORT_NAME;
}

bool replace_file(const std::string& path, const std::string& bytes, std::string* err) {
  // lstat, not stat: a link at `path` is replaced by the rename below, whatever
  // it points to; only a real directory under the name stops us.
  struct stat info;
  if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    *err = "a directory of that name is in the way";
    return false;
  }

  // mkstemp creates the file with O_EXCL, so nothing planted under the
  // temporary name is opened either.
  std::string temp = path + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    int code = errno;
    *err = "cannot create a file in its directory: " + errno_text(code);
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
  if (rename(temp.c_str(), path.c_str()) != 0) {
    return fail_write(temp, -1, "cannot move the new file into place", errno, err);
  }
  return true;
}

bool open_in_editor(const std::string& path, std::string* err) {
  std::string editor = env_value("VISUAL");
  if (editor.empty()) editor = env_value("EDITOR");
  int status = 0;
  std::string why;

  if (!editor.empty()) {
    // The editor setting may carry its own arguments ("code --wait"), so the
    // shell splits it; the path travels as "$1" and is never parsed.
    if (run_and_wait({"/bin/sh", "-c", editor + " \"$@\"", editor, path}, &status, &why) &&
        !shell_could_not_run(status)) {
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

bool stderr_is_terminal() { return isatty(STDERR_FILENO) != 0; }

unsigned core_count() {
  unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : count;
}

}  // namespace platform
