#include "platform/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <thread>
#include <vector>

namespace diffci {

namespace platform {

namespace {

// Room for the longest path the system handles (MAX_PATH = 260) and its
// terminating zero.
constexpr DWORD TEMP_BUFFER_SIZE = MAX_PATH + 1;

// The system's text for an error code, without its trailing line end.
std::string error_text(DWORD code) {
  char* text = nullptr;
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result;
  if (length > 0 && text != nullptr) {
    result.assign(text, length);
    while (!result.empty() && (result.back() == '\r' || result.back() == '\n' || result.back() == ' ')) {
      result.pop_back();
    }
  }
  if (text != nullptr) LocalFree(text);
  if (result.empty()) result = "error " + std::to_string(code);
  return result;
}

// Removes the half-written temporary file and records why the write failed.
bool fail_write(const std::string& temp, HANDLE file, const char* what, DWORD code,
                std::string* err) {
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  DeleteFileA(temp.c_str());
  *err = std::string(what) + ": " + error_text(code);
  return false;
}

}  // namespace

bool temp_directory(std::string* dir, std::string* err) {
  char buffer[TEMP_BUFFER_SIZE];
  DWORD length = GetTempPathA(TEMP_BUFFER_SIZE, buffer);
  if (length == 0) {
    *err = "cannot determine the temporary directory: " + error_text(GetLastError());
    return false;
  }
  // A result that does not leave room for the terminating zero is the size the
  // path would need: the buffer holds no usable path then.
  if (length >= TEMP_BUFFER_SIZE) {
    *err = "the temporary directory's path is longer than " + std::to_string(MAX_PATH) +
           " characters";
    return false;
  }
  dir->assign(buffer, length);
  return true;
}

std::string path_in(const std::string& dir, const std::string& name) { return dir + "\\" + name; }

bool replace_file(const std::string& path, const std::string& bytes, std::string* err) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    *err = "a directory of that name is in the way";
    return false;
  }

  // CREATE_NEW fails on an existing name, so a new file is made or none.
  std::string temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = path + "." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(attempt) + ".tmp";
    file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    *err = "cannot create a file in its directory: " + error_text(code);
    return false;
  }

  // Written as raw bytes: the line ends are already CR LF.
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr)) {
      return fail_write(temp, file, "write failed", GetLastError(), err);
    }
    if (written == 0) return fail_write(temp, file, "write failed", ERROR_DISK_FULL, err);
    data += written;
    left -= written;
  }
  if (!CloseHandle(file)) {
    return fail_write(temp, INVALID_HANDLE_VALUE, "close failed", GetLastError(), err);
  }
  if (!MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail_write(temp, INVALID_HANDLE_VALUE, "cannot move the new file into place",
                      GetLastError(), err);
  }
  return true;
}

bool open_in_editor(const std::string& path, std::string* err) {
  // The program is named by its full path in the system folder: left to the
  // search, a notepad.exe in the current folder or beside diffci.exe would
  // run instead. The quoted path is its one argument and no command
  // interpreter sees it.
  char system_dir[MAX_PATH + 1];
  UINT length = GetSystemDirectoryA(system_dir, sizeof system_dir);
  if (length == 0 || length >= sizeof system_dir) {
    *err = "notepad.exe could not be started: the system folder is unknown";
    return false;
  }
  std::string program = std::string(system_dir, length) + "\\notepad.exe";
  std::string command = "notepad.exe \"" + path + "\"";
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');

  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  ZeroMemory(&process, sizeof process);
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    *err = "notepad.exe could not be started: " + error_text(GetLastError());
    return false;
  }
  // The editor runs on by itself; this process does not wait for it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

bool open_with_viewer(const std::string& path, std::string* err) {
  // The file's association decides the program; its result above 32 means
  // the start succeeded.
  const INT_PTR code = reinterpret_cast<INT_PTR>(
      ShellExecuteA(nullptr, "open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (code > 32) return true;
  *err = "no program is associated with it (ShellExecute error " + std::to_string(code) + ")";
  return false;
}

bool stderr_is_terminal() {
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

unsigned core_count() {
  unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : count;
}

}  // namespace platform

}  // namespace diffci
