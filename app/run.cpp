/*
 * Puts the computation, the platform calls and the report parser behind functions that hand
 * failures back as one-line messages. run_design turns a thrown Error into such a message and
 * draws the progress line while the library works. The report functions put the path before the
 * reason given by the layer below, and a failed editor start gives just a warning, because the
 * report itself is already written.
 */
#include "app/run.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "app/progress.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "region/grid.h"
#include "report/report.h"
#include "report/report_reader.h"

namespace diffci {

bool run_design(int n1, int n2, double alpha, diffci::Method method, int threads, diffci::Result* result,
                std::string* err) {
  diffci::Options options;
  options.method = method;
  options.threads = threads > 0 ? threads : static_cast<int>(platform::core_count());
  options.memory_limit = platform::physical_memory();

  // A one-line progress indicator on a terminal, for runs that take longer
  // than about a second; erased at the end so the transcript stays as it is.
  const auto start = std::chrono::steady_clock::now();
  const DeltaGrid grid = make_delta_grid(REPORT_DIGITS);
  bool shown = false;
  if (platform::stderr_is_terminal()) {
    // Captures grid, start and shown by reference, so this callback must not be kept beyond the
    // call of run_design.
    options.progress = [&](int done, int) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const std::string line = progress_text(grid, done, elapsed);
      // An empty line is still printed when something is on screen: that is how the indicator
      // disappears once done reaches the delta count.
      if (line.empty() && !shown) return;
      // Carriage return and erase to the end of the line.
      std::cerr << "\r\033[K" << line << std::flush;
      shown = !line.empty();
    };
  }
  try {
    *result = diffci::compute_intervals(n1, n2, alpha, options);
  } catch (const diffci::Error& e) {
    // A computation that stops midway leaves its last line standing; erasing it lets the caller's
    // message start on a clean line.
    if (shown) std::cerr << "\r\033[K" << std::flush;
    *err = e.what();
    return false;
  }
  return true;
}

bool dialogue_report_path(std::string* path, std::string* err) {
  std::string dir;
  if (!platform::temp_directory(&dir, err)) return false;
  *path = platform::path_in(dir, REPORT_FILE_NAME);
  return true;
}

bool read_report(const std::string& path, int n1, int n2, ReportIntervals* report, std::string* err) {
  // With an error code these checks do not throw; a path whose status cannot be read counts as
  // absent.
  std::error_code ignored;
  if (!std::filesystem::exists(path, ignored)) {
    *err = "there is no report at " + path;
    return false;
  }
  // Some systems open a directory like a file and fail at the first read, so it gets its own
  // message here.
  if (std::filesystem::is_directory(path, ignored)) {
    *err = "cannot read the report " + path + ": it is a directory";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *err = "cannot read the report " + path;
    return false;
  }
  std::ostringstream bytes;
  // An empty file sets the fail state of bytes, not of in, and so reaches parse_report as an empty
  // string.
  bytes << in.rdbuf();
  if (in.bad()) {
    *err = "cannot read the report " + path;
    return false;
  }
  std::string why;
  if (!parse_report(bytes.str(), n1, n2, report, &why)) {
    *err = path + ": " + why;
    return false;
  }
  return true;
}

bool write_report(const std::string& path, const std::string& text, std::string* err) {
  std::string why;
  if (!platform::replace_file(path, text, &why)) {
    *err = "cannot write the report " + path + ": " + why;
    return false;
  }
  return true;
}

void open_report(const std::string& path, std::string* warning) {
  std::string why;
  if (!platform::open_in_editor(path, &why)) *warning = "the report is " + path + "; " + why;
}

}  // namespace diffci
