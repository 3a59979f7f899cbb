/*
 * Builds the two nested grids as pure functions with no shared state. A digit count gives a
 * DeltaGrid, an index k into it gives a rounded delta and a step count, and those two give the
 * list of points.
 */
#include "region/grid.h"

#include <cmath>

#include "kernel/correctly_rounded.h"

namespace diffci {

double round_half_up(double x) {
  int i = static_cast<int>(std::floor(x));
  if (x - i >= 0.5) i = i + 1;
  return static_cast<double>(i);
}

DeltaGrid make_delta_grid(int digits) {
  DeltaGrid g;
  // 10^digits correctly rounded (exact for digits <= 22), as pow gives it.
  const double ten_to_digits = digits >= 0 ? cr_pow(10.0, digits) : 1.0 / cr_pow(10.0, -digits);
  g.step = 1.0 / ten_to_digits;
  g.origin = g.step / 2.0 - 1.0;
  g.delta_count = static_cast<int>(ten_to_digits - 1.0) + 1;
  return g;
}

double delta_value(const DeltaGrid& grid, int k) {
  return round_half_up((static_cast<double>(k) * grid.step + grid.origin) * 100000.0) / 100000.0;
}

// Integer division makes the steps: with 1000 deltas, k = 0 gives 5 and k = 999 gives 19980 / 1000
// + 5 = 24. k * 20 must fit an int.
int nuisance_count_for(const DeltaGrid& grid, int k) { return (k * 20) / grid.delta_count + 5; }

void nuisance_point(double delta, int j, int nuisance_count, double* p1, double* p2) {
  // The ends are set directly, so p2 at the last point is exactly 1.0.
  if (j == 0) {
    *p1 = 0.0;
  } else if (j == nuisance_count) {
    *p1 = 1.0 + delta;
  } else {
    *p1 = (static_cast<double>(j) * (1.0 + delta)) / nuisance_count;
  }
  *p2 = *p1 - delta;
}

ConstraintPoints grid_points(double delta, int nuisance_count) {
  ConstraintPoints points;
  for (int j = 0; j <= nuisance_count; ++j) {
    double p1, p2;
    nuisance_point(delta, j, nuisance_count, &p1, &p2);
    // With an even count the middle point is its own partner: 12 of 24.
    points.add(p1, p2, nuisance_count - j);
  }
  return points;
}
}  // namespace diffci
