#include "region/local_regions.h"

#include <algorithm>
#include <vector>

#include "kernel/factutil.h"
#include "region/frontier_growth.h"
#include "region/grid.h"
#include "region/ordered_growth.h"
#include "region/workspace.h"

namespace {

void fill_factors(DeltaWorkspace* ws, double delta, int j) {
  double p1, p2;
  nuisance_point(delta, j, ws->nuisance_count, &p1, &p2);
  binomial_row(ws->n1, p1, ws->choose1.data(), &ws->factor1[j], PLANE_COUNT);
  binomial_row(ws->n2, p2, ws->choose2.data(), &ws->factor2[j], PLANE_COUNT);
  // The growth reads the factors of this point alone: side by side.
  for (int x1 = 0; x1 <= ws->n1; ++x1) ws->point1[x1] = ws->factor1[x1 * PLANE_COUNT + j];
  for (int x2 = 0; x2 <= ws->n2; ++x2) ws->point2[x2] = ws->factor2[x2 * PLANE_COUNT + j];
}

}  // namespace

void build_local_regions(DeltaWorkspace* ws, double delta, int nuisance_count) {
  ws->nuisance_count = nuisance_count;
  // Only cells within the row spans of the last delta can be non-zero.
  for (int x1 = 0; x1 <= ws->n1; ++x1) {
    if (ws->row_lo[x1] > ws->row_hi[x1]) continue;
    double* row = &ws->region[x1 * ws->width];
    std::fill(row + ws->row_lo[x1], row + ws->row_hi[x1] + 1, 0.0);
    ws->row_lo[x1] = ws->width;
    ws->row_hi[x1] = -1;
  }
  for (int j = 0; j <= nuisance_count; ++j) {
    fill_factors(ws, delta, j);
    if (!grow_in_order(ws, j)) grow_along_frontier(ws, j);
    // The counts are small integers, so the order of these additions does
    // not matter.
    for (int c : ws->local_cells) {
      ws->region[c] = ws->region[c] + 1.0;
      ws->include_in_span(c);
    }
    ws->coverage[j] = 0.0;
  }
}
