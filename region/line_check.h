#ifndef REGION_LINE_CHECK_H_
#define REGION_LINE_CHECK_H_

#include <cstdint>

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

// The region must have been given to `coverage` (curvature not needed);
// k is its delta index on the grid of 3 digits.
LineMinimum line_minimum(BandCoverage* coverage, int k);

}  // namespace diffci

#endif  // REGION_LINE_CHECK_H_
