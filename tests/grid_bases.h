#ifndef TESTS_GRID_BASES_H_
#define TESTS_GRID_BASES_H_

#include <vector>

#include "region/grid.h"

namespace diffci {

// The bases of every power the classic construction takes: p1, p2, 1 - p1
// and 1 - p2 at every nuisance point of the deltas k = first, first + step,
// ... of the 1000-point grid. They depend on the delta alone, so they are
// those of every design.
inline std::vector<double> grid_bases(int first, int step) {
  const DeltaGrid grid = make_delta_grid(3);
  std::vector<double> bases;
  for (int k = first; k < grid.delta_count; k += step) {
    const double delta = delta_value(grid, k);
    const int count = nuisance_count_for(grid, k);
    for (int j = 0; j <= count; ++j) {
      double p1, p2;
      nuisance_point(delta, j, count, &p1, &p2);
      for (double base : {p1, p2, 1.0 - p1, 1.0 - p2}) bases.push_back(base);
    }
  }
  return bases;
}

}  // namespace diffci

#endif  // TESTS_GRID_BASES_H_
