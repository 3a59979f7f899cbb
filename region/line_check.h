#ifndef REGION_LINE_CHECK_H_
#define REGION_LINE_CHECK_H_

#include <atomic>
#include <cstdint>
#include <vector>

#include "region/line_values.h"

namespace diffci {

class BandCoverage;

// How far a classic region falls below the level on its own delta line
// between its nuisance points: its smallest probability over the points
// p1 = i / LINE_CHECK_STEPS of the line p1 - p2 = delta (and its end
// p2 = 1). The points lie on the lattice of band_rows.h, and p1 takes the
// same values for every delta, so the rows are shared from delta to delta.
constexpr int LINE_CHECK_STEPS = 200;

struct LineMinimum {
  double value = 2.0;
  std::int64_t i1 = 0;  // the point, in lattice units
  std::int64_t i2 = 0;
};

// The delta whose line minimum is the smallest, the first among equals;
// -1 when none is below 2.0.
int lowest_line(const std::vector<LineMinimum>& minima);

// A value some region's line actually takes at one of its points (2.0 at
// first), shared by the threads of one run, and lowered as they meet
// smaller values.
class LineFloor {
 public:
  double value() const { return value_.load(std::memory_order_relaxed); }
  void lower_to(double v) {
    double seen = value_.load(std::memory_order_relaxed);
    while (v < seen && !value_.compare_exchange_weak(seen, v, std::memory_order_relaxed)) {
    }
  }

 private:
  std::atomic<double> value_{2.0};
};

// The line check of one thread. Only the smallest line minimum over all
// deltas is wanted (lowest_line), so a point whose value is shown to lie
// above the floor, a value met at some point, is not evaluated: it can be
// neither that minimum nor equal to it. minimum() then gives the smallest
// value over the points evaluated, the first among equals (value 2.0 where
// none is); at every point that holds the smallest value of all deltas it
// is evaluated, whatever the floor was, so lowest_line gives the same
// delta and point, to the bit, as over line_minimum_in_full's minima.
class LineCheck {
 public:
  // `level` is the level the regions keep at their nuisance points, near
  // which their lines run.
  LineCheck(int n1, int n2, double level);
  LineCheck(const LineCheck&) = delete;
  LineCheck& operator=(const LineCheck&) = delete;

  // The region of delta index k on the grid of 3 digits, as its runs;
  // lowers *floor to the values met.
  LineMinimum minimum(const RowRuns& runs, int k, LineFloor* floor);

  // The tails of the screens' windows (line_check.cpp).
  static constexpr int TAILS = 10;

 private:
  struct Window {
    bool made = false;
    int a[TAILS] = {};
    int b[TAILS] = {};
  };
  // The windows of point j with p1 = i1, kept for the points whose p1 is
  // the same from delta to delta (all but the last).
  const Window& window_of(int j, bool last, std::int64_t i1);

  LineValues values_;
  double level_;
  std::vector<Window> windows_;
  Window last_window_;
  std::vector<std::int64_t> p1s_, p2s_;
  std::vector<LineValues::Point> points_;
  std::vector<double> bounds_, found_;
};

// The straightforward form: the smallest value at every point of the line,
// the first among equals. The region must have been given to `coverage`
// (curvature not needed); k is its delta index on the grid of 3 digits.
LineMinimum line_minimum_in_full(BandCoverage* coverage, int k);

}  // namespace diffci

#endif  // REGION_LINE_CHECK_H_
