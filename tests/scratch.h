#ifndef TESTS_SCRATCH_H_
#define TESTS_SCRATCH_H_

// Helpers of the tests that run the program or the platform layer: a scratch
// folder removed at the end, and whole-file reads and writes. They use the
// standard library alone, so the POSIX and the Windows tests share them.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace diffci {

namespace scratch {

// A new empty folder under the system's temporary directory, readable only
// by its owner, removed with everything in it when the object goes. Its path
// ends without a separator.
class ScratchDir {
 public:
  ScratchDir() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return;
    std::random_device random;
    // Creating a folder that exists fails, so a name is taken by one test only.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::filesystem::path name =
          base / ("diffci-test-" + std::to_string(random()) + "-" + std::to_string(attempt));
      if (std::filesystem::create_directory(name, error)) {
        std::filesystem::permissions(name, std::filesystem::perms::owner_all, error);
        path_ = name.string();
      }
    }
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // A new subfolder; `name` may hold any character but a separator.
  std::string make_dir(const std::string& name) const {
    std::string dir = path_ + "/" + name;
    std::filesystem::create_directory(dir);
    return dir;
  }

 private:
  std::string path_;
};

// Whether anything stands at `path`, a link to nothing included.
inline bool exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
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

}  // namespace scratch

}  // namespace diffci

#endif  // TESTS_SCRATCH_H_
