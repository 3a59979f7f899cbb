#include "region/workspace.h"

#include <climits>

#include "kernel/factutil.h"

DeltaWorkspace::DeltaWorkspace(int n1_, int n2_, double level_)
    : n1(n1_), n2(n2_), width(n2_ + 1), cells((n1_ + 1) * (n2_ + 1)), level(level_) {
  for (int j = 0; j < PLANE_COUNT; ++j) coverage[j] = 0.0;
  factor1.assign(static_cast<std::size_t>(n1 + 1) * PLANE_COUNT, 0.0);
  factor2.assign(static_cast<std::size_t>(n2 + 1) * PLANE_COUNT, 0.0);
  binomial_coefficients(n1, &choose1);
  binomial_coefficients(n2, &choose2);
  row_of.resize(cells);
  col_of.resize(cells);
  for (int c = 0; c < cells; ++c) {
    row_of[c] = c / width;
    col_of[c] = c % width;
  }
  region.assign(cells, 0.0);
  local_mark.assign(cells, 0);
  first_touch.assign(cells, INT_MAX);
  free_next.assign(cells, -1);
  free_prev.assign(cells, -1);
  candidate.assign(cells, 0);
  generation.assign(cells, 0);
  keeper_generation.assign(cells, 0);
  dirty_mark.assign(cells, 0);
}
