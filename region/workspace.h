#ifndef REGION_WORKSPACE_H_
#define REGION_WORKSPACE_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "region/cell_bitset.h"
#include "region/endgame.h"
#include "region/fix_buckets.h"
#include "region/fix_runs.h"
#include "region/frontier_queue.h"
#include "region/grid.h"
#include "region/keepers.h"
#include "region/point_factors.h"
#include "region/point_heaps.h"
#include "region/row_divider.h"
#include "region/slack.h"

namespace diffci {

// The cells x2 = lo..hi of row x1.
struct CellRun {
  int x1;
  int lo;
  int hi;
};

// What the growth of one local region works in: the factors of its point
// side by side, the smallest touch of each frontier cell (INT_MAX for none,
// -1 inside), its node in the frontier, the cells of the local region (as
// the frontier growth lists them, or as runs of a row), and the scratch of
// the growth in probability order. held_runs[j] is the local region of
// point j of the points the factors hold (see PointFactors::held_p1), as
// runs of a row.
struct GrowthScratch {
  GrowthScratch(int n1, int n2);
  std::vector<double> point1;
  std::vector<double> point2;
  std::vector<int> touch_of;
  std::vector<int> node_of;
  std::vector<int> local_cells;
  std::vector<CellRun> local_runs;
  std::vector<double> ordered_values;
  std::vector<double> ordered_sorted;
  std::vector<std::uint32_t> ordered_keys;
  std::vector<int> ordered_start;
  std::vector<int> ordered_left;
  std::vector<int> ordered_right;
  std::vector<int> threshold_lo[2];
  std::vector<int> threshold_hi[2];
  std::vector<double> threshold_prefix;
  std::vector<double> threshold_band;
  FrontierQueue frontier;
  std::vector<std::vector<CellRun>> held_runs;
};

// Whether a cell waits in the trimming's queue. A type of its own rather
// than a byte: a write of it cannot change any other value, so the compiler
// need not read the tables' places again after one.
enum class DirtyMark : std::uint8_t { CLEAR, QUEUED };

// What the trimming of one region works in.
struct TrimmingState {
  explicit TrimmingState(int cells);
  // The free cells, as a set walked in scan order.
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
  // may fix; by runs where the point's factors have peaks, else indexed.
  std::vector<FixBuckets> fix_index;
  std::vector<FixRuns> fix_runs;
  // Cells whose candidate status must be looked at again: each cell's mark,
  // and the queue, with room for every cell; its room is left unwritten, so
  // that only the little a pass queues takes memory.
  std::vector<DirtyMark> dirty_mark;
  std::unique_ptr<int[]> dirty;
  // Room for every cell: the free cells a re-fix at one point fixes.
  std::unique_ptr<int[]> fixing;
  // Number of region writes that changed a value.
  std::uint64_t changes = 0;
  // The candidate slots keep what this thread's previous delta left, as
  // they would in one run of all deltas; that cannot change a region, since
  // within a delta no slot is read before a scan or compaction of that delta
  // has written it, and a pass that changes nothing but a first scan of the
  // slots is followed by one that repeats it.
  EndgameState endgame;
};

// What one thread holds while it builds the region of one delta, grouped by
// the stage that writes it: the points' factors, the growth's scratch, the
// region with its coverage sums, and the trimming's state. Nothing in it
// decides a later delta's region: every delta's region depends on that
// delta alone (what the factors hold of earlier points is taken over only
// for the very same points), so deltas can be built in any order, on any
// thread.
//
// Cells are numbered in scan order, c = x1 * (n2 + 1) + x2, so comparing
// numbers compares scan positions.
struct DeltaWorkspace {
  DeltaWorkspace(int n1, int n2, double level);
  DeltaWorkspace(const DeltaWorkspace&) = delete;
  DeltaWorkspace& operator=(const DeltaWorkspace&) = delete;

  int n1;
  int n2;
  int width;  // n2 + 1
  int cells;  // (n1 + 1) * (n2 + 1)
  double level;
  // The region is built from the points 0..nuisance_count.
  int nuisance_count = 0;
  // Makes room for `count` points (at most MAX_POINT_COUNT) in the factors
  // and in the per-point tables of the later stages; called before a region
  // is built.
  void reserve_points(int count);

  // Written by the first stage and the growth, read by every later stage.
  PointFactors factors;

  // x1 and x2 of each cell number.
  std::vector<int> row_of;
  std::vector<int> col_of;
  // The same by one multiplication, without the tables (which leave the
  // nearer caches on large lattices).
  RowDivider rows;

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
  // The rows and columns found by factors.lines_above.
  std::vector<int> rows_scratch;
  std::vector<int> cols_scratch;
  std::vector<double> coverage;
  int free_count = 0;
  // Scratch of the growth, and the local region of each point held.
  GrowthScratch growth;

  // What the trimming works in; the preparation sets up its endgame.
  TrimmingState trimming;
};

inline bool is_free_value(double v) { return v > 0.0 && v != FIXED_MARK; }

// The smallest slacks of cell c over the points of the region being built
// (see smallest_slacks), leaving out point `except`.
inline Slack cell_slacks(const DeltaWorkspace& ws, int c, int except) {
  int x1 = 0, x2 = 0;
  ws.rows.cell(c, &x1, &x2);
  return smallest_slacks(ws.coverage.data(), ws.factors.arm1(x1), ws.factors.arm2(x2), ws.nuisance_count + 1, except);
}

}  // namespace diffci

#endif  // REGION_WORKSPACE_H_
