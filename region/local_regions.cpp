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

// The binomial factors of every point. In exact arithmetic 1 - p1 at point
// j is p2 at its partner, and 1 - p2 at j is p1 there (on the nuisance grid
// the partner of j is nuisance_count - j); where the doubles agree too, the
// powers of one serve the other. A correctly rounded power depends on the
// bits of base alone, so the factors are those of each point on its own.
void fill_factors(DeltaWorkspace* ws, const ConstraintPoints& points) {
  const int n1 = ws->n1, n2 = ws->n2, nc = ws->nuisance_count, stride = ws->planes;
  const std::vector<double>& p1 = points.p1;
  const std::vector<double>& p2 = points.p2;
  for (int j = 0; j <= nc; ++j) {
    power_table(p1[j], 0, n1 + 1, ws->powers(0, j));
    power_table(p2[j], 0, n2 + 1, ws->powers(2, j));
  }
  for (int j = 0; j <= nc; ++j) {
    const int m = points.partner[j];
    if (m >= 0) {
      powers_sharing(1.0 - p1[j], n1 + 1, ws->powers(1, j), p2[m], ws->powers(2, m), n2 + 1);
      powers_sharing(1.0 - p2[j], n2 + 1, ws->powers(3, j), p1[m], ws->powers(0, m), n1 + 1);
    } else {
      power_table(1.0 - p1[j], 0, n1 + 1, ws->powers(1, j));
      power_table(1.0 - p2[j], 0, n2 + 1, ws->powers(3, j));
    }
  }
  for (int j = 0; j <= nc; ++j) {
    binomial_row_from_powers(n1, ws->powers(0, j), ws->powers(1, j), ws->choose1.data(), &ws->factor1[j], stride);
    binomial_row_from_powers(n2, ws->powers(2, j), ws->powers(3, j), ws->choose2.data(), &ws->factor2[j], stride);
  }
}

// The growth reads the factors of one point alone: side by side.
void gather_column(const double* from, std::size_t stride, int n, double* to) {
  for (int x = 0; x <= n; ++x, from += stride) to[x] = *from;
}

void gather_point(DeltaWorkspace* ws, int j) {
  gather_column(&ws->factor1[j], ws->planes, ws->n1, ws->point1.data());
  gather_column(&ws->factor2[j], ws->planes, ws->n2, ws->point2.data());
}

}  // namespace

void build_local_regions(DeltaWorkspace* ws, const ConstraintPoints& points) {
  ws->reserve_points(points.size());
  const int nuisance_count = points.size() - 1;
  ws->nuisance_count = nuisance_count;
  // Only cells within the row spans of the last delta can be non-zero.
  for (int x1 = 0; x1 <= ws->n1; ++x1) {
    if (ws->row_lo[x1] > ws->row_hi[x1]) continue;
    double* row = &ws->region[x1 * ws->width];
    std::fill(row + ws->row_lo[x1], row + ws->row_hi[x1] + 1, 0.0);
    ws->row_lo[x1] = ws->width;
    ws->row_hi[x1] = -1;
  }
  fill_factors(ws, points);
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
