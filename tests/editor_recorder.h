#ifndef TESTS_EDITOR_RECORDER_H_
#define TESTS_EDITOR_RECORDER_H_

// The POSIX tests' stand-in for an editor.

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/scratch.h"

namespace diffci {

namespace scratch {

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

}  // namespace diffci

#endif  // TESTS_EDITOR_RECORDER_H_
