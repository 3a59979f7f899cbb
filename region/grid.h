#ifndef REGION_GRID_H_
#define REGION_GRID_H_

namespace diffci {

// The grids of the construction: 10^digits negative deltas (the positive half
// comes from the mirror of each outcome) and, for each delta, a grid over the
// nuisance parameter p1 with p2 = p1 - delta.

// A cell that may no longer leave its region. Tested by exact equality.
constexpr double FIXED_MARK = 9999.0;

// Planes allocated per run: nuisance_count never exceeds 24, so planes 0..24
// cover every delta and plane 25 is never read.
constexpr int PLANE_COUNT = 26;

// Rounds halves toward plus infinity: floor(x), plus one when x - floor(x) >= 0.5.
// x must lie within int range.
double round_half_up(double x);

struct DeltaGrid {
  int delta_count;  // 10^digits
  double step;      // 1 / 10^digits
  double origin;    // step / 2 - 1
};

// The grid for `digits` decimals; digits = 3 gives 1000 points from -0.9995.
DeltaGrid make_delta_grid(int digits);

// Grid value k: the midpoint of the k-th of delta_count subintervals of
// [-1, 0], rounded to five decimals in this exact order of operations.
double delta_value(const DeltaGrid& grid, int k);

// Steps of the nuisance grid for delta k: 5 for the most negative deltas up
// to 24 next to zero, where the range 1 + delta of p1 is widest.
int nuisance_count_for(const DeltaGrid& grid, int k);

// Nuisance point j of nuisance_count + 1: p1 from 0 to 1 + delta in equal
// steps (the ends set directly), p2 = p1 - delta.
void nuisance_point(double delta, int j, int nuisance_count, double* p1, double* p2);

}  // namespace diffci

#endif  // REGION_GRID_H_
