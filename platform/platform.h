#ifndef PLATFORM_PLATFORM_H_
#define PLATFORM_PLATFORM_H_

#include <string>

namespace diffci {

// The only place that differs between POSIX and Windows.
namespace platform {

// The user's temporary directory, exactly as the report path is built from it
// (Windows: as GetTempPathA returns it, with its trailing backslash).
bool temp_directory(std::string* dir, std::string* err);

// The path of the file `name` inside `dir` (Windows: dir + "\\" + name,
// so with the temporary directory two backslashes stand before the name;
// POSIX: one "/" between them).
std::string path_in(const std::string& dir, const std::string& name);

// Writes `bytes` exactly (no newline translation) to a new file in the same
// directory and moves it over `path`; a link at `path` is replaced, not
// followed. On failure nothing is left under `path`'s name that was not
// there before, and `err` says why.
bool replace_file(const std::string& path, const std::string& bytes, std::string* err);

// Opens `path` in the user's editor. Returns false with a message in `err`
// when no editor could be started; that is not a failure of the run.
bool open_in_editor(const std::string& path, std::string* err);

// Opens `path` with the system's viewer for its kind of file (POSIX:
// xdg-open in a graphical session; Windows: the file's association).
// Returns false with a message in `err` when nothing could show it.
bool open_with_viewer(const std::string& path, std::string* err);

// True when the standard error stream is a terminal.
bool stderr_is_terminal();

// The number of hardware threads, at least 1.
unsigned core_count();

}  // namespace platform

}  // namespace diffci

#endif  // PLATFORM_PLATFORM_H_
