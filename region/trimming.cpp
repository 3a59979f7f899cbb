#include "region/trimming.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <vector>

#include "region/trimmer.h"

namespace diffci {

void Trimmer::subtract(int x1, int x2) {
  subtract_cell(ws_.coverage.data(), ws_.factors.arm1(x1), ws_.factors.arm2(x2), nc_ + 1);
}

void Trimmer::remove_best(int c) {
  const int n1 = ws_.n1, n2 = ws_.n2;
  int x1 = 0, x2 = 0;
  cell_at(c, &x1, &x2);
  const int q = (n1 - x2) * ws_.width + (n2 - x1);  // the partner cell when n1 == n2
  if (n1 == n2 && x1 + x2 != n1 && inside(q)) {
    const int q1 = n1 - x2, q2 = n2 - x1;
    // prob(j, x1, x2) is arm1(x1)[j] * arm2(x2)[j], the same rounded product;
    // the region's writes do not read the coverage.
    if (subtract_cells_if_stay(ws_.coverage.data(), ws_.factors.arm1(x1), ws_.factors.arm2(x2),
                               ws_.factors.arm1(q1), ws_.factors.arm2(q2), nc_ + 1, ws_.level)) {
      set_value(c, x1, x2, 0.0);
      set_value(q, q1, q2, 0.0);
    } else {
      set_value(c, x1, x2, FIXED_MARK);
      set_value(q, q1, q2, FIXED_MARK);
    }
    return;
  }
  set_value(c, x1, x2, 0.0);
  subtract(x1, x2);
}

// Runs the endgame step, which acts on ENDGAME_CELLS or fewer free cells
// only; returns whether it changed the region.
bool Trimmer::endgame() {
  touched_.clear();
  endgame_step(*this, ws_.coverage.data(), nc_, ws_.level, &ws_.trimming.endgame, &ws_.free_count);
  if (touched_.empty()) return false;
  // The endgame decides on the coverage it was given but does not lower it.
  // Its slots can miss a free cell that a later pass removes against that
  // coverage, so every cell it took out leaves the sums here, in scan order;
  // otherwise the region could end below the level at some nuisance point.
  std::sort(touched_.begin(), touched_.end(),
            [](const Touch& a, const Touch& b) { return a.cell < b.cell; });
  bool changed = false;
  for (const Touch& t : touched_) {
    const double now = region_[t.cell];
    changed = changed || now != t.before;
    if (t.before != 0.0 && now == 0.0) {
      int x1 = 0, x2 = 0;
      cell_at(t.cell, &x1, &x2);
      subtract(x1, x2);
    }
  }
  return changed;
}

void Trimmer::run() {
  ws_.trimming.candidates.clear();
  ws_.trimming.keepers.begin_delta(nc_ + 1);
  ws_.trimming.free_cells.clear();
  // The free cells and the first candidates, straight from the prepared
  // region, row by row over the spans: a cell that a later change makes a
  // candidate, or one no more, is queued by that change. The scan writes no
  // cell, and its row tests are those of is_free_corner.
  const int n2 = ws_.n2;
  int free_count = 0;
  // The first candidates are filed under the point of the lowest sum, where
  // the cells too improbable to change a sum much have their smallest slack.
  int first_index = -1;
  lowest_sum(ws_.coverage.data(), nc_ + 1, &first_index);
  if (first_index < 0) first_index = 0;
  for (int x1 = 0; x1 <= ws_.n1; ++x1) {
    const int row = x1 * ws_.width;
    const int lo = ws_.row_lo[x1], hi = ws_.row_hi[x1];
    const double* r = region_ + row;
    for (int x2 = lo; x2 <= hi; ++x2) {
      if (!is_free_value(r[x2])) continue;
      const int c = row + x2;
      ws_.trimming.free_cells.set(c);
      ++free_count;
      const bool along_x2 = x2 == 0 || x2 == n2 || r[x2 - 1] == 0.0 || r[x2 + 1] == 0.0;
      if (along_x2 && is_free_corner_across(c, x1, x2)) file_first_candidate(c, x1, x2, first_index);
    }
  }
  live_free_ = free_count;
  ws_.free_count = live_free_;
  by_runs_.assign(nc_ + 1, 0);
  fix_reach_.assign(nc_ + 1, HUGE_VAL);
  for (int j = 0; j <= nc_; ++j) {
    if (has_peaks(j)) {
      const PointFactors& f = ws_.factors;
      by_runs_[j] = 1;
      ws_.trimming.fix_runs[j].start(FixRuns::Layout{&f.factor1[j], &f.factor2[j], f.planes, ws_.n1, f.peak1[j],
                                                      f.peak2[j], f.top2[j], ws_.row_lo.data(), ws_.row_hi.data(),
                                                      ws_.width});
      fix_reach_[j] = ws_.trimming.fix_runs[j].reach();
    } else {
      rebuild_fix_index(j, ws_.coverage[j] - ws_.level);
    }
  }

  while (ws_.free_count > 0) {
    const std::uint64_t changes_before = ws_.trimming.changes;
    // With more free cells the endgame step does nothing, and its state
    // stays as it is.
    const bool in_endgame = ws_.free_count <= ENDGAME_CELLS;
    EndgameState endgame_before;
    bool endgame_changed = false;
    if (in_endgame) {
      endgame_before = ws_.trimming.endgame;
      endgame_changed = endgame();
    }
    const std::uint64_t endgame_writes = ws_.trimming.changes - changes_before;
    if (ws_.free_count > 0) single_cell_step();
    refix();
    ws_.free_count = live_free_;

    // A pass that ends where it began would be repeated for ever: no free
    // cell is a candidate and nothing can be fixed. The remaining free cells
    // are then fixed, which removes nothing and so keeps every coverage sum.
    // Only the endgame can write a cell twice in a pass and so leave it as it
    // was; every other write changes the region for good.
    const bool region_changed = endgame_changed || ws_.trimming.changes - changes_before > endgame_writes;
    const EndgameState& e = ws_.trimming.endgame;
    bool same = !region_changed;
    if (same && in_endgame) {
      same = e.five_deferred == endgame_before.five_deferred && e.four_deferred == endgame_before.four_deferred &&
             e.pairs_tried == endgame_before.pairs_tried;
      for (int s = 1; s <= 5 && same; ++s) same = e.slot[s] == endgame_before.slot[s];
    }
    if (same) {
      for (int c = ws_.trimming.free_cells.find_next(0); c >= 0; c = ws_.trimming.free_cells.find_next(c + 1)) fix(c);
      ws_.free_count = live_free_;
    }
  }
  // Leave the scratch marks clean for the next delta. A cell still marked a
  // candidate is no longer free, and every way out of the free cells but
  // fix() (which clears the mark) queues the cell: the queue holds them all.
  for (int k = 0; k < dirty_count_; ++k) {
    const int c = dirty_[k];
    dirty_mark_[c] = DirtyMark::CLEAR;
    ws_.trimming.candidate[c] = 0;
  }
  dirty_count_ = 0;
#ifndef NDEBUG
  for (int x1 = 0; x1 <= ws_.n1; ++x1)
    for (int x2 = ws_.row_lo[x1]; x2 <= ws_.row_hi[x1]; ++x2) assert(!ws_.trimming.candidate[x1 * ws_.width + x2]);
#endif
}

void trim_region(DeltaWorkspace* ws) {
  Trimmer trimmer(ws);
  trimmer.run();
}

}  // namespace diffci
