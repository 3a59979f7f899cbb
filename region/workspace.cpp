/*
 * Allocates the working arrays for one pair of arm sizes: tables per cell are sized once at
 * construction, while those per nuisance point follow the plane count of the factors and are
 * resized through reserve_points.
 */
#include "region/workspace.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>

#include "kernel/factutil.h"

namespace diffci {

GrowthScratch::GrowthScratch(int n1, int n2)
    : point1(n1 + 1, 0.0),
      point2(n2 + 1, 0.0),
      touch_of(static_cast<std::size_t>(n1 + 1) * (n2 + 1), INT_MAX),
      node_of(static_cast<std::size_t>(n1 + 1) * (n2 + 1), -1) {}

// The marks start at zero or clear, but the two int arrays start unset, so an entry must be
// written before it is read.
TrimmingState::TrimmingState(int cells)
    : candidate(cells, 0),
      generation(cells, 0),
      dirty_mark(cells, DirtyMark::CLEAR),
      dirty(new int[cells]),
      fixing(new int[cells]) {
  free_cells.resize(cells);
  keepers.resize(cells);
}

DeltaWorkspace::DeltaWorkspace(int n1_, int n2_, double level_)
    : n1(n1_), n2(n2_), width(n2_ + 1), cells((n1_ + 1) * (n2_ + 1)), level(level_), factors(n1_, n2_),
      rows(n2_ + 1),
      growth(n1_, n2_),
      trimming(cells) {
  reserve_points(PLANE_COUNT);
  row_of.resize(cells);
  col_of.resize(cells);
  // Cell c = x1 * width + x2, row by row: no division needed.
  for (int x1 = 0, c = 0; x1 <= n1; ++x1) {
    // With n2 = 3 the width is 4, and cell 6 gets row 1, column 2.
    for (int x2 = 0; x2 < width; ++x2, ++c) {
      row_of[c] = x1;
      col_of[c] = x2;
    }
  }
  region.assign(cells, 0.0);
  // Low end width and high end -1 make each row's span empty, so a loop from low to high visits
  // nothing.
  row_lo.assign(n1 + 1, width);
  row_hi.assign(n1 + 1, -1);
}

void DeltaWorkspace::reserve_points(int count) {
  if (!factors.reserve(count)) return;
  const int planes = factors.planes;
  // Assigning zeroes the old sums too, so coverage does not survive a growth in planes.
  coverage.assign(planes, 0.0);
  trimming.fix_index.resize(planes);
  trimming.fix_runs.resize(planes);
  trimming.candidates.resize(planes);
}

}  // namespace diffci
