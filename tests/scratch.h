#ifndef TESTS_SCRATCH_H_
#define TESTS_SCRATCH_H_

// Helpers of the POSIX tests that run editors and the program: a scratch
// folder removed at the end, whole-file reads and writes, and an editor
// stand-in that records how it was called.

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace scratch {

// A new empty folder under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "diffci-test-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) path_ = name.data();
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // A new subfolder; `name` may hold any character but '/'.
  std::string make_dir(const std::string& name) const {
    std::string dir = path_ + "/" + name;
    std::filesystem::create_directory(dir);
    return dir;
  }

 private:
  std::string path_;
};

inline bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Names of the entries of a folder, sorted.
inline std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// An editor stand-in: a shell script in `dir` that appends one line per call
// to `dir`/calls (its arguments, each after a unit separator) and copies the
// file named by its last argument to `dir`/seen, so a test sees what the
// editor was shown. `dir` must need no quoting in a shell script.
struct Recorder {
  explicit Recorder(const std::string& dir, int exit_status = 0)
      : script(dir + "/editor.sh"), calls_file(dir + "/calls"), seen_file(dir + "/seen") {
    std::ostringstream text;
    text << "#!/bin/sh\n"
         << "{ printf 'call'; for a in \"$@\"; do printf '\\037%s' \"$a\"; done; printf '\\n'; } >> '"
         << calls_file << "'\n"
         << "for a in \"$@\"; do last=$a; done\n"
         << "cat -- \"$last\" > '" << seen_file << "' 2>/dev/null\n"
         << "exit " << exit_status << "\n";
    write_file(script, text.str());
    chmod(script.c_str(), 0755);
  }

  // The argument lists of the calls so far, in order.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> result;
    std::istringstream lines(read_file(calls_file));
    std::string line;
    while (std::getline(lines, line)) {
      std::vector<std::string> args;
      size_t at = line.find('\037');
      while (at != std::string::npos) {
        size_t next = line.find('\037', at + 1);
        args.push_back(line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
        at = next;
      }
      result.push_back(args);
    }
    return result;
  }
  std::string seen() const { return read_file(seen_file); }

  std::string script, calls_file, seen_file;
};

}  // namespace scratch

#endif  // TESTS_SCRATCH_H_
