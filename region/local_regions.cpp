#include "region/local_regions.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kernel/factutil.h"
#include "region/frontier_growth.h"
#include "region/grid.h"
#include "region/ordered_growth.h"
#include "region/workspace.h"

namespace diffci {

namespace {

// The powers of one base for exponents 0..count - 1, taking those of another
// table whose base has the same bits.
void powers_sharing(double base, int count, ScaledDouble* out, double other_base, const ScaledDouble* other,
                    int other_count) {
  int shared = 0;
  if (std::memcmp(&base, &other_base, sizeof base) == 0) {
    shared = std::min(count, other_count);
    std::copy(other, other + shared, out);
  }
  power_table(base, shared, count, out);
}

// The binomial factors of every nuisance point of the delta. In exact
// arithmetic 1 - p1 at point j is p2 at point nuisance_count - j, and
// 1 - p2 at j is p1 there; where the doubles agree too, the powers of one
// serve the other. A correctly rounded power depends on the bits of base
// alone, so the factors are those of each point on its own.
void fill_factors(DeltaWorkspace* ws, double delta) {
  const int n1 = ws->n1, n2 = ws->n2, nc = ws->nuisance_count;
  double p1[PLANE_COUNT], p2[PLANE_COUNT];
  for (int j = 0; j <= nc; ++j) nuisance_point(delta, j, nc, &p1[j], &p2[j]);
  for (int j = 0; j <= nc; ++j) {
    power_table(p1[j], 0, n1 + 1, ws->powers(0, j));
    power_table(p2[j], 0, n2 + 1, ws->powers(2, j));
  }
  for (int j = 0; j <= nc; ++j) {
    powers_sharing(1.0 - p1[j], n1 + 1, ws->powers(1, j), p2[nc - j], ws->powers(2, nc - j), n2 + 1);
    powers_sharing(1.0 - p2[j], n2 + 1, ws->powers(3, j), p1[nc - j], ws->powers(0, nc - j), n1 + 1);
  }
  for (int j = 0; j <= nc; ++j) {
    binomial_row_from_powers(n1, ws->powers(0, j), ws->powers(1, j), ws->choose1.data(), &ws->factor1[j],
                             PLANE_COUNT);
    binomial_row_from_powers(n2, ws->powers(2, j), ws->powers(3, j), ws->choose2.data(), &ws->factor2[j],
                             PLANE_COUNT);
  }
}

// The growth reads the factors of one point alone: side by side.
void gather_point(DeltaWorkspace* ws, int j) {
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
  fill_factors(ws, delta);
  for (int j = 0; j <= nuisance_count; ++j) {
    gather_point(ws, j);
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

}  // namespace diffci
