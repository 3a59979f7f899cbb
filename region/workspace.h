#ifndef REGION_WORKSPACE_H_
#define REGION_WORKSPACE_H_

#include <cstdint>
#include <vector>

#include "kernel/scaled_double.h"
#include "region/cell_bitset.h"
#include "region/endgame.h"
#include "region/fix_buckets.h"
#include "region/frontier_queue.h"
#include "region/grid.h"
#include "region/keepers.h"
#include "region/point_heaps.h"

namespace diffci {

// What one thread holds while it builds the region of one delta. Nothing in
// it carries a result from one delta to the next: every delta's region
// depends on that delta alone, so deltas can be built in any order, on any
// thread.
//
// Cells are numbered in scan order, c = x1 * (n2 + 1) + x2, so comparing
// numbers compares scan positions.
// A cell with its probability at one nuisance point.
struct OrderedCell {
  double prob;
  int cell;
};

struct DeltaWorkspace {
  DeltaWorkspace(int n1, int n2, double level);
  DeltaWorkspace(const DeltaWorkspace&) = delete;
  DeltaWorkspace& operator=(const DeltaWorkspace&) = delete;

  int n1;
  int n2;
  int width;  // n2 + 1
  int cells;  // (n1 + 1) * (n2 + 1)
  double level;
  // The region is built from the points 0..nuisance_count; `planes` points
  // fit in the tables (reserve_points makes room for more).
  int nuisance_count = 0;
  int planes = 0;
  // Makes room for `count` points (at most MAX_POINT_COUNT). The tables are
  // laid out anew when they grow, so it is called before a region is built.
  void reserve_points(int count);

  // The probability of cell (x1, x2) at nuisance point j is the product
  // factor1[x1 * planes + j] * factor2[x2 * planes + j]: each
  // factor is one rounded binomial probability, so the product is bit for bit
  // the entry of a full probability plane, and no plane is stored. The
  // factors of one outcome lie together, as the trimming reads them.
  std::vector<double> factor1;
  std::vector<double> factor2;
  // The powers of the four bases p1, 1 - p1 (kinds 0 and 1, exponents
  // 0..n1) and p2, 1 - p2 (kinds 2 and 3, exponents 0..n2) at each nuisance
  // point.
  std::vector<ScaledDouble> power_store;
  ScaledDouble* powers(int kind, int j) {
    const std::size_t arm1 = static_cast<std::size_t>(n1) + 1, arm2 = static_cast<std::size_t>(n2) + 1;
    const std::size_t table = static_cast<std::size_t>(kind & 1) * planes + j;
    return &power_store[kind < 2 ? table * arm1 : 2 * static_cast<std::size_t>(planes) * arm1 + table * arm2];
  }
  // C(n1, x1) and C(n2, x2) as the kernel forms them, for the whole run.
  std::vector<ScaledDouble> choose1;
  std::vector<ScaledDouble> choose2;

  const double* factors1(int x1) const { return &factor1[static_cast<std::size_t>(x1) * planes]; }
  const double* factors2(int x2) const { return &factor2[static_cast<std::size_t>(x2) * planes]; }
  double prob(int j, int x1, int x2) const { return factors1(x1)[j] * factors2(x2)[j]; }

  // x1 and x2 of each cell number.
  std::vector<int> row_of;
  std::vector<int> col_of;

  // 0.0 outside, FIXED_MARK fixed, any other positive value free.
  std::vector<double> region;
  // Per row, a span [row_lo, row_hi] of columns outside which the row of
  // `region` is 0.0 (empty when row_lo > row_hi). Cells only ever join the
  // region within a delta before the trimming, which only takes them out.
  std::vector<int> row_lo;
  std::vector<int> row_hi;
  void include_in_span(int c) {
    const int x1 = row_of[c], x2 = col_of[c];
    if (x2 < row_lo[x1]) row_lo[x1] = x2;
    if (x2 > row_hi[x1]) row_hi[x1] = x2;
  }
  // The largest factor of each arm at each point, and where the factors
  // rise to it and fall from it, its first position (-1 where not known).
  std::vector<double> top1;
  std::vector<double> top2;
  std::vector<int> peak1;
  std::vector<int> peak2;
  // The rows and columns that can hold a cell whose probability at j is
  // above `cutoff`. Rounding is monotone, so a cell's probability is at most
  // its first factor times the largest second factor, and the other way
  // round; a row or column whose bound is not above the cutoff holds no such
  // cell. Where a largest factor is not finite, every row and column. Where
  // the factors rise and fall, the rows (and columns) that pass form an
  // interval about the peak, found from it outwards.
  void lines_above(int j, double cutoff, std::vector<int>* rows, std::vector<int>* cols) const;
  std::vector<int> rows_scratch;
  std::vector<int> cols_scratch;
  std::vector<double> coverage;
  int free_count = 0;
  // The candidate slots keep what this thread's previous delta left, as
  // they would in one run of all deltas; that cannot change a region, since
  // within a delta no slot is read before a scan or compaction of that delta
  // has written it, and a pass that changes nothing but a first scan of the
  // slots is followed by one that repeats it.
  EndgameState endgame;

  // Scratch of the growth: the factors of the current point side by side,
  // the smallest touch of each frontier cell (INT_MAX for none, -1 inside),
  // its node in the frontier, and the cells of the current local region.
  std::vector<double> point1;
  std::vector<double> point2;
  std::vector<int> touch_of;
  std::vector<int> node_of;
  std::vector<int> local_cells;
  // Scratch of the growth in probability order.
  std::vector<OrderedCell> ordered_cells;
  std::vector<OrderedCell> ordered_sorted;
  std::vector<std::uint8_t> ordered_bucket;
  std::vector<int> ordered_left;
  std::vector<int> ordered_right;
  FrontierQueue frontier;

  // Free cells in scan order, as a doubly linked list (-1 ends it), as the
  // preparation leaves them; the trimming keeps them as a set of its own.
  std::vector<int> free_next;
  std::vector<int> free_prev;
  int free_head = -1;
  CellBitset free_cells;

  // The trimming's candidates: a cell is one while it is a free corner cell
  // that is not protected. Each candidate has one live entry, filed under
  // some nuisance point g: coverage[g] minus its probability there bounds its
  // smallest slack from above.
  std::vector<std::uint8_t> candidate;
  std::vector<std::uint32_t> generation;
  PointHeaps candidates;
  // The candidates that keep the lowest coverage sum.
  Keepers keepers;

  // Per nuisance point, the more probable free cells: those the next re-fix
  // may fix.
  std::vector<FixBuckets> fix_index;

  // Cells whose candidate status must be looked at again.
  std::vector<std::uint8_t> dirty_mark;
  std::vector<int> dirty;
  // Number of region writes that changed a value.
  std::uint64_t changes = 0;
};

inline bool is_free_value(double v) { return v > 0.0 && v != FIXED_MARK; }

}  // namespace diffci

#endif  // REGION_WORKSPACE_H_
