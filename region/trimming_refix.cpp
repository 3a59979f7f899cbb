#include <cmath>
#include <cstdint>
#include <vector>

#include "region/trimmer.h"

// The re-fix: every free cell that could no longer leave the region without
// taking a coverage sum below the level is fixed.

namespace diffci {

// fix(c) for each of distinct free cells, in one sweep: the tables are
// read once, not again after every write of a mark.
inline void Trimmer::fix_all(const int* cells, int count) {
  double* region = region_;
  std::uint8_t* candidate = ws_.trimming.candidate.data();
  std::uint32_t* generation = ws_.trimming.generation.data();
  for (int i = 0; i < count; ++i) {
    const int c = cells[i];
    assert(is_free_value(region[c]));
    region[c] = FIXED_MARK;
    if (candidate[c]) {
      candidate[c] = 0;
      ++generation[c];
    }
  }
  ws_.trimming.changes += static_cast<std::uint64_t>(count);
  live_free_ -= count;
  for (int i = 0; i < count; ++i) ws_.trimming.free_cells.reset(cells[i]);
}

namespace {

// The index of nuisance point j holds the free cells whose probability there
// exceeds its cutoff; every other free cell lies at or below it, and cannot
// be fixed while the threshold stays at or above the cutoff. When the
// threshold falls below, the index is rebuilt with a cutoff far below the
// new threshold, so that it stays small and is rebuilt only a few times.
double fix_cutoff_for(double fix_threshold) { return fix_threshold > 0.0 ? fix_threshold / 8.0 : -1.0; }

}  // namespace

void Trimmer::rebuild_fix_index(int j, double fix_threshold) {
  FixBuckets& index = ws_.trimming.fix_index[j];
  index.start(fix_cutoff_for(fix_threshold));
  std::vector<int>& rows = ws_.rows_scratch;
  std::vector<int>& cols = ws_.cols_scratch;
  ws_.factors.lines_above(j, index.cutoff(), &rows, &cols);
  const double cutoff = index.cutoff();
  const int peak = ws_.factors.peak2[j];
  if (peak >= 0 && std::isfinite(ws_.factors.top1[j]) && std::isfinite(ws_.factors.top2[j])) {
    // The second factors rise to the peak column and fall from it, and a
    // rounded product with a fixed first factor rises and falls with them:
    // the cells of a row above the cutoff form an interval about the peak.
    // From the column of the row's span nearest to the peak the products
    // fall both ways, so each end is found by halving, and the free cells
    // between are read off the free set.
    for (int x1 : rows) {
      const int lo = ws_.row_lo[x1], hi = ws_.row_hi[x1];
      if (lo > hi) continue;
      const double f = ws_.factors.arm1(x1)[j];
      auto above = [&](int x2) { return f * ws_.factors.arm2(x2)[j] > cutoff; };
      const int start = peak < lo ? lo : peak > hi ? hi : peak;
      if (!above(start)) continue;
      int a = lo, b = start;  // the first column above lies in [a, b]
      while (a < b) {
        const int m = a + (b - a) / 2;
        if (above(m)) b = m;
        else a = m + 1;
      }
      int l = start, r = hi;  // the last column above lies in [l, r]
      while (l < r) {
        const int m = l + (r - l + 1) / 2;
        if (above(m)) l = m;
        else r = m - 1;
      }
      const int row = x1 * ws_.width;
      for (int c = ws_.trimming.free_cells.find_next(row + a); c >= 0 && c <= row + l; c = ws_.trimming.free_cells.find_next(c + 1))
        index.add(f * ws_.factors.arm2(c - row)[j], c);
    }
  } else if (static_cast<long>(rows.size()) * static_cast<long>(cols.size()) < live_free_) {
    // The free cells of the rows and columns that can reach the cutoff, in
    // scan order; where those are more cells than are free, the free cells.
    for (int x1 : rows) {
      const int lo = ws_.row_lo[x1], hi = ws_.row_hi[x1];
      for (int x2 : cols) {
        if (x2 < lo) continue;
        if (x2 > hi) break;
        const int c = x1 * ws_.width + x2;
        if (!is_free_value(region_[c])) continue;
        const double p = ws_.factors.prob(j, x1, x2);
        if (p > index.cutoff()) index.add(p, c);
      }
    }
  } else {
    for (int c = ws_.trimming.free_cells.find_next(0); c >= 0; c = ws_.trimming.free_cells.find_next(c + 1)) {
      int x1 = 0, x2 = 0;
      cell_at(c, &x1, &x2);
      const double p = ws_.factors.prob(j, x1, x2);
      if (p > index.cutoff()) index.add(p, c);
    }
  }
  index.finish();
}

// Whether the factors of point j rise to a peak and fall from it, as the
// ordered growth found them.
bool Trimmer::has_peaks(int j) const {
  const PointFactors& f = ws_.factors;
  return f.peak1[j] >= 0 && f.peak2[j] >= 0 && std::isfinite(f.top1[j]) && std::isfinite(f.top2[j]);
}

// Both forms fix exactly the free cells whose probability at j is above the
// threshold; only the order differs, and nothing depends on it. The runs
// hand their cells out first and the cells are fixed after: no run meets a
// cell handed out again, and a fix changes no coverage and no reach. The
// points are few, so each is tested in turn against its reach.
DIFFCI_NOINLINE void Trimmer::refix() {
  const double* coverage = ws_.coverage.data();
  const double* reach = fix_reach_.data();
  const double level = ws_.level;
  const int points = nc_ + 1;
  for (int j = 0; j < points; ++j) {
    const double fix_threshold = coverage[j] - level;
    if (!(fix_threshold < reach[j])) continue;
    if (by_runs_[j]) {
      FixRuns& runs = ws_.trimming.fix_runs[j];
      fix_all(fixing_, runs.take_above(fix_threshold, ws_.trimming.free_cells, fixing_));
      fix_reach_[j] = runs.reach();
      continue;
    }
    if (fix_threshold < ws_.trimming.fix_index[j].cutoff()) rebuild_fix_index(j, fix_threshold);
    ws_.trimming.fix_index[j].take_above(fix_threshold, [this](int c) {
      if (is_free_value(region_[c])) fix(c);
    });
  }
}

}  // namespace diffci
