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
  int x = 0;
  for (; x + 3 <= n; x += 4, from += 4 * stride) {
    to[x] = from[0];
    to[x + 1] = from[stride];
    to[x + 2] = from[2 * stride];
    to[x + 3] = from[3 * stride];
  }
  for (; x <= n; ++x, from += stride) to[x] = *from;
}

void gather_point(const PointFactors& f, int j, GrowthScratch* growth) {
  gather_column(&f.factor1[j], f.planes, f.n1, growth->point1.data());
  gather_column(&f.factor2[j], f.planes, f.n2, growth->point2.data());
}

// The runs of a row that make up a list of cells; sorts the list.
void runs_of_cells(std::vector<int>* cells, int width, std::vector<CellRun>* runs) {
  runs->clear();
  std::sort(cells->begin(), cells->end());
  for (std::size_t i = 0; i < cells->size();) {
    const int first = (*cells)[i], x1 = first / width;
    std::size_t k = i + 1;
    while (k < cells->size() && (*cells)[k] == (*cells)[k - 1] + 1 && (*cells)[k] / width == x1) ++k;
    runs->push_back(CellRun{x1, first - x1 * width, (*cells)[k - 1] - x1 * width});
    i = k;
  }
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
  if (growth.held_runs.size() < static_cast<std::size_t>(points.size())) growth.held_runs.resize(points.size());
  for (int j = held; j < points.size(); ++j) {
    f.held_p1[j] = probability_bits(points.p1[j]);
    f.held_p2[j] = probability_bits(points.p2[j]);
  }
  f.fill(points, held, nuisance_count);
  for (int j = 0; j <= nuisance_count; ++j) {
    std::vector<CellRun>& runs = growth.held_runs[j];
    if (j >= held) {
      if (grow_in_order_from_tables(&f, j, ws->level, &growth)) {
        std::swap(growth.local_runs, runs);
      } else {
        gather_point(f, j, &growth);
        grow_along_frontier(&f, j, ws->level, &growth);
        runs_of_cells(&growth.local_cells, ws->width, &runs);
      }
    }
    // The counts are small integers, so the order of these additions does
    // not matter.
    for (const CellRun& r : runs) {
      double* row = &ws->region[static_cast<std::size_t>(r.x1) * ws->width];
      for (int x2 = r.lo; x2 <= r.hi; ++x2) row[x2] = row[x2] + 1.0;
      if (r.lo < ws->row_lo[r.x1]) ws->row_lo[r.x1] = r.lo;
      if (r.hi > ws->row_hi[r.x1]) ws->row_hi[r.x1] = r.hi;
    }
    ws->coverage[j] = 0.0;
  }
}

}  // namespace diffci
