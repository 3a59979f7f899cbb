// The Windows side of the platform layer: the temporary directory as
// GetTempPathA gives it, the report's path, and the safe replacement of the
// report. The editor start is left to the whole-program check, which runs
// diffci.exe itself.
#ifdef _WIN32

#include "platform/platform.h"
#include "tests/scratch.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace diffci {

namespace {

using scratch::entries;
using scratch::read_file;
using scratch::ScratchDir;

// Sets an environment variable of this process for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    char buffer[32768];
    DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    if (length > 0 && length < sizeof buffer) old_ = std::string(buffer, length);
    SetEnvironmentVariableA(name, value.c_str());
  }
  ~ScopedVariable() { SetEnvironmentVariableA(name_, old_ ? old_->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(WindowsPlatformTest, TempDirectoryIsTheSystemsWithItsTrailingBackslash) {
  ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  // GetTempPathA takes TMP first, and adds the backslash that it lacks.
  ScopedVariable tmp("TMP", scratch.path());
  std::string dir, err;
  ASSERT_TRUE(platform::temp_directory(&dir, &err)) << err;
  EXPECT_EQ(dir, scratch.path() + "\\");
  const std::string path = platform::path_in(dir, "abcd1.txt");
  EXPECT_EQ(path, scratch.path() + "\\\\abcd1.txt");

  // The doubled backslash names the same file as a single one.
  std::string why;
  ASSERT_TRUE(platform::replace_file(path, "s1\ts2\tlci\tupci\r\n", &why)) << why;
  EXPECT_EQ(entries(scratch.path()), std::vector<std::string>{"abcd1.txt"});
}

TEST(WindowsPlatformTest, ReplacementWritesTheBytesAsGivenAndLeavesNothingElse) {
  ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string path = platform::path_in(scratch.path() + "\\", "abcd1.txt");
  std::string err;
  // Stored as given: a CR LF stays two bytes, a lone LF is not widened.
  const std::string first = "s1\ts2\tlci\tupci\r\n0\t0\t-0.5\t0.063\r\nlone\n";
  ASSERT_TRUE(platform::replace_file(path, first, &err)) << err;
  EXPECT_EQ(read_file(path), first);

  // A second run replaces the report, also by a shorter one.
  const std::string second = "s1\ts2\tlci\tupci\r\n";
  ASSERT_TRUE(platform::replace_file(path, second, &err)) << err;
  EXPECT_EQ(read_file(path), second);
  EXPECT_EQ(entries(scratch.path()), std::vector<std::string>{"abcd1.txt"});

  // An empty report is a file of no bytes, not a failure.
  ASSERT_TRUE(platform::replace_file(path, "", &err)) << err;
  EXPECT_EQ(read_file(path), "");
}

// Tests of the error paths of the replacement follow.

TEST(WindowsPlatformTest, ADirectoryInTheWayIsRefusedAndLeftAlone) {
  ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string path = platform::path_in(scratch.path() + "\\", "abcd1.txt");
  ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
  std::string err;
  EXPECT_FALSE(platform::replace_file(path, "s1\ts2\tlci\tupci\r\n", &err));
  EXPECT_EQ(err, "a directory of that name is in the way");
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_EQ(entries(scratch.path()), std::vector<std::string>{"abcd1.txt"});
}

TEST(WindowsPlatformTest, AMissingDirectoryIsAFailureWithTheSystemsReason) {
  ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string path = platform::path_in(scratch.path() + "\\missing\\", "abcd1.txt");
  std::string err;
  EXPECT_FALSE(platform::replace_file(path, "s1\ts2\tlci\tupci\r\n", &err));
  EXPECT_EQ(err.rfind("cannot create a file in its directory: ", 0), 0u) << err;
  EXPECT_GT(err.size(), std::string("cannot create a file in its directory: ").size());
  EXPECT_TRUE(entries(scratch.path()).empty());
}

}  // namespace

}  // namespace diffci

#endif  // _WIN32
