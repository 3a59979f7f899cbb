#include "region/local_regions.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "kernel/factutil.h"
#include "region/frontier_growth.h"
#include "region/grid.h"
#include "region/ordered_growth.h"
#include "region/probability_bits.h"
#include "region/workspace.h"

namespace diffci {

namespace {

// The growth reads the factors of one point alone: side by side.
void gather_column(const double* from, std::size_t stride, int n, double* to) {
  for (int x = 0; x <= n; ++x, from += stride) to[x] = *from;
}

void gather_point(const PointFactors& f, int j, GrowthScratch* growth) {
  gather_column(&f.factor1[j], f.planes, f.n1, growth->point1.data());
  gather_column(&f.factor2[j], f.planes, f.n2, growth->point2.data());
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
  PointFactors& f = ws->factors;
  GrowthScratch& growth = ws->growth;
  const int could = std::min(points.size(), static_cast<int>(f.held_p1.size()));
  while (held < could && probability_bits(points.p1[held]) == f.held_p1[held] && probability_bits(points.p2[held]) == f.held_p2[held])
    ++held;
  f.held_p1.resize(points.size());
  f.held_p2.resize(points.size());
  if (growth.held_cells.size() < static_cast<std::size_t>(points.size())) growth.held_cells.resize(points.size());
  for (int j = held; j < points.size(); ++j) {
    f.held_p1[j] = probability_bits(points.p1[j]);
    f.held_p2[j] = probability_bits(points.p2[j]);
  }
  f.fill(points, held, nuisance_count);
  for (int j = 0; j <= nuisance_count; ++j) {
    if (j >= held) {
      gather_point(f, j, &growth);
      if (!grow_in_order(&f, j, ws->level, &growth)) grow_along_frontier(&f, j, ws->level, &growth);
      std::swap(growth.local_cells, growth.held_cells[j]);
    }
    // The counts are small integers, so the order of these additions does
    // not matter.
    for (int c : growth.held_cells[j]) {
      ws->region[c] = ws->region[c] + 1.0;
      ws->include_in_span(c);
    }
    ws->coverage[j] = 0.0;
  }
}

}  // namespace diffci
