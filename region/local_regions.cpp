#include "region/local_regions.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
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
// Points `from` .. nuisance_count; the tables hold those before.
void fill_factors(DeltaWorkspace* ws, const ConstraintPoints& points, int from) {
  const int n1 = ws->n1, n2 = ws->n2, nc = ws->nuisance_count, stride = ws->planes;
  const std::vector<double>& p1 = points.p1;
  const std::vector<double>& p2 = points.p2;
  for (int j = from; j <= nc; ++j) {
    power_table(p1[j], 0, n1 + 1, ws->powers(0, j));
    power_table(p2[j], 0, n2 + 1, ws->powers(2, j));
  }
  for (int j = from; j <= nc; ++j) {
    const int m = points.partner[j];
    if (m >= 0) {
      powers_sharing(1.0 - p1[j], n1 + 1, ws->powers(1, j), p2[m], ws->powers(2, m), n2 + 1);
      powers_sharing(1.0 - p2[j], n2 + 1, ws->powers(3, j), p1[m], ws->powers(0, m), n1 + 1);
    } else {
      power_table(1.0 - p1[j], 0, n1 + 1, ws->powers(1, j));
      power_table(1.0 - p2[j], 0, n2 + 1, ws->powers(3, j));
    }
  }
  for (int j = from; j <= nc; ++j) {
    binomial_row_from_powers(n1, ws->powers(0, j), ws->powers(1, j), ws->choose1.data(), &ws->factor1[j], stride);
    binomial_row_from_powers(n2, ws->powers(2, j), ws->powers(3, j), ws->choose2.data(), &ws->factor2[j], stride);
  }
}

std::uint64_t bits_of(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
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
  // The points the tables already hold: the longest common beginning of the
  // list and the points held.
  int held = 0;
  const int could = std::min(points.size(), static_cast<int>(ws->held_p1.size()));
  while (held < could && bits_of(points.p1[held]) == ws->held_p1[held] &&
         bits_of(points.p2[held]) == ws->held_p2[held] && points.partner[held] == ws->held_partner[held])
    ++held;
  ws->held_p1.resize(points.size());
  ws->held_p2.resize(points.size());
  ws->held_partner.resize(points.size());
  if (ws->held_cells.size() < static_cast<std::size_t>(points.size())) ws->held_cells.resize(points.size());
  for (int j = held; j < points.size(); ++j) {
    ws->held_p1[j] = bits_of(points.p1[j]);
    ws->held_p2[j] = bits_of(points.p2[j]);
    ws->held_partner[j] = points.partner[j];
  }
  fill_factors(ws, points, held);
  for (int j = 0; j <= nuisance_count; ++j) {
    if (j >= held) {
      gather_point(ws, j);
      if (!grow_in_order(ws, j)) grow_along_frontier(ws, j);
      std::swap(ws->local_cells, ws->held_cells[j]);
    }
    // The counts are small integers, so the order of these additions does
    // not matter.
    for (int c : ws->held_cells[j]) {
      ws->region[c] = ws->region[c] + 1.0;
      ws->include_in_span(c);
    }
    ws->coverage[j] = 0.0;
  }
}

}  // namespace diffci
