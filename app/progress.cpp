/*
 * Builds the text of the progress line, scaling the time used so far by the work still ahead.
 */
#include "app/progress.h"

#include <cmath>
#include <cstdio>

#include "region/grid.h"

namespace diffci {

namespace {

std::string seconds_text(double s) {
  char buf[40];
  if (s < 60.0) {
    std::snprintf(buf, sizeof buf, "%.0f s", s < 1.0 ? 1.0 : s);
  } else {
    // Rounding before the split keeps the seconds part below 60: 119.7 becomes 120 and prints as 2
    // min 00 s.
    const long whole = std::lround(s);
    std::snprintf(buf, sizeof buf, "%ld min %02ld s", whole / 60, whole % 60);
  }
  return buf;
}

}  // namespace

std::string progress_text(const DeltaGrid& grid, int done, double elapsed_seconds) {
  if (elapsed_seconds < 1.0 || done >= grid.delta_count) return "";
  double work_done = 0.0, work_left = 0.0;
  for (int k = 0; k < grid.delta_count; ++k) {
    const double work = nuisance_count_for(grid, k) + 1.0;
    (k < done ? work_done : work_left) += work;
  }
  std::string line = "  deltas " + std::to_string(done) + "/" + std::to_string(grid.delta_count) + ", " +
                     seconds_text(elapsed_seconds) + " elapsed";
  // With no delta done, work_done is 0 and there is no rate to divide by. With 5250 done in 10 s
  // and 10250 left, 10 * 10250 / 5250 = 19.5, shown as 20 s.
  if (done > 0) line += ", about " + seconds_text(elapsed_seconds * work_left / work_done) + " left";
  return line;
}

}  // namespace diffci
