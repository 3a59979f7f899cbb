#ifndef REGION_GRID_H_
#define REGION_GRID_H_

#include <vector>

namespace diffci {

// The grids of the construction: 10^digits negative deltas (the positive half
// comes from the mirror of each outcome) and, for each delta, a grid over the
// nuisance parameter p1 with p2 = p1 - delta.

// A cell that may no longer leave its region. Tested by exact equality.
constexpr double FIXED_MARK = 9999.0;

// The room for points the tables start with: the nuisance grid has at most
// 25 points (nuisance_count never exceeds 24); longer lists make more room.
constexpr int PLANE_COUNT = 26;

// The most points one region may be built from. The classic grid has at
// most 25; a region checked over its whole band of deltas adds points in
// pairs to them: at most 66 at 200 x 200 and 162 at 500 x 500 (alpha 0.05),
// so this leaves room for designs beyond those. Only a few scratch arrays
// have this size; the tables are sized by the list.
constexpr int MAX_POINT_COUNT = 512;

// The points (p1, p2) a region is built from, in the order the construction
// takes them. partner[j] is a point whose 1 - p2 and 1 - p1 are, in exact
// arithmetic, p1 and p2 of point j (-1 for none); where the doubles agree
// too, the powers of one serve the other.
struct ConstraintPoints {
  std::vector<double> p1;
  std::vector<double> p2;
  std::vector<int> partner;
  int size() const { return static_cast<int>(p1.size()); }
  void add(double a, double b, int partner_index) {
    p1.push_back(a);
    p2.push_back(b);
    partner.push_back(partner_index);
  }
};

// The nuisance grid of `delta` as points: j = 0..nuisance_count, each the
// partner of nuisance_count - j.
ConstraintPoints grid_points(double delta, int nuisance_count);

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
