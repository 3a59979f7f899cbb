#ifndef REGION_FIX_RUNS_H_
#define REGION_FIX_RUNS_H_

#include <cmath>
#include <cstddef>
#include <vector>

#include "region/cell_bitset.h"
#include "region/probability_bits.h"

namespace diffci {

// The cells of one nuisance point whose factors rise to a peak and fall
// from it both ways (as the ordered growth finds them), handed out above a
// falling threshold without an index of cells. The probability of cell
// (x1, x2) is the rounded product f1[x1] * f2[x2]; with the first factor
// fixed it rises and falls with the second, so the cells of a row's span
// split at the peak column into two runs, each falling away from it: every
// cell above the threshold is the next cell of a run or follows one above
// it. The runs are kept in buckets by the probability of their next cell,
// a fixed fraction of a binary order of magnitude each (the lowest also
// holds everything below): the runs of the buckets above the threshold's are
// followed without a test of the bucket, those of its bucket are tested,
// those below it are not looked at. A row's cells are at most
// f1[x1] * top2 (rounding is monotone), and these bounds fall away from the
// peak row both ways, so the rows join from the peak row outwards, only
// once their bound is above a threshold asked for. Which cells are handed
// out does not depend on any order; no caller may rely on the order in
// which they are.
class FixRuns {
 public:
  // The layout of one point's factors: f1[x1 * stride] for x1 in 0..n1,
  // f2[x2 * stride] for x2 in 0..n2, both finite and not negative, each
  // rising (not strictly) to its peak and falling after it; top2 is
  // f2[peak2 * stride]. Row x1 holds the cells x1 * width + x2 for x2 in
  // [row_lo[x1], row_hi[x1]] (none when row_lo > row_hi). The tables must
  // stay as they are until the next start.
  struct Layout {
    const double* f1;
    const double* f2;
    int stride;
    int n1;
    int peak1;
    int peak2;
    double top2;
    const int* row_lo;
    const int* row_hi;
    int width;
  };
  // Starts over: no cell handed out yet.
  void start(const Layout& layout);

  // Writes to taken[0..] every member of `wanted` with probability above
  // `threshold` that was not handed out before, each once, and returns
  // their number; `taken` must have room for every member of `wanted`.
  // Cells may leave `wanted` between calls but never join it: the runs
  // step over cells that are not members without looking at their
  // probabilities. A cell handed out may stay in `wanted`: no run comes
  // back to it. Thresholds must not rise from call to call after a start.
  int take_above(double threshold, const CellBitset& wanted, int* taken);
  // The largest probability a cell not handed out yet can have (-HUGE_VAL
  // when none is left): a threshold at or above it hands out nothing.
  double reach() const { return reach_; }

 private:
  // The buckets span 64 binary orders of magnitude below the one of the
  // largest probability; lower ones share the lowest bucket. A bucket is
  // the bit pattern of a probability shifted right by shift_, which keeps
  // the exponent and 52 - shift_ bits of the fraction: 2^(58 - shift_)
  // buckets, at most MAX_BUCKETS.
  static constexpr int MAX_BUCKETS = 4096;
  struct Run {
    double prob;  // that of the next cell
    double f;     // the row's first factor
    int row;      // the row's first cell number
    int cell;     // the next cell, a member of `wanted` when it was filed
    int last;     // the run's last cell
    int step;     // +1 or -1
    int next;     // the next run of its bucket, -1 for none
    int bucket;   // the bucket it was last filed in
  };
  double bound_of(int x1) const { return layout_.f1[static_cast<std::size_t>(x1) * layout_.stride] * layout_.top2; }
  double prob_of(double f, int row, int cell) const {
    return f * layout_.f2[static_cast<std::size_t>(cell - row) * layout_.stride];
  }
  // Rising with the probability, so a bucket above the threshold's holds
  // only probabilities above the threshold, and one below only ones below.
  int bucket_of(double p) const {
    if (!(p > 0.0)) return 0;
    const int b = probability_bucket(p, shift_) - base_;
    if (static_cast<unsigned>(b) < static_cast<unsigned>(buckets_)) return b;
    return b < 0 ? 0 : buckets_ - 1;
  }
  // The first member of `wanted` from cell c on in the run's direction, up
  // to and with `last`; -1 for none.
  static int first_member(int c, int last, int step, const CellBitset& wanted);
  // Hands out run r's cells above the threshold, writing them from *out on
  // and moving *out past them, and files the run by its next cell, or drops
  // it when none is left; returns the probability it is filed by, -HUGE_VAL
  // when dropped. The run's next cell must be above the threshold.
  double follow(int r, double threshold, const CellBitset& wanted, int** out);
  void file(int r);
  // Adds the rows whose bound is above `threshold`.
  void add_rows_above(double threshold, const CellBitset& wanted);
  void add_row(int x1, const CellBitset& wanted);
  void add_run(double f, int row, int cell, int last, int step);
  void note_next_bound();
  void note_reach();

  Layout layout_{};
  int next_down_ = -1;  // the next row below the peak row to join, -1 for none
  int next_up_ = 0;     // the next row above it, n1 + 1 for none
  double next_bound_ = 0.0;  // the larger bound of the two, -HUGE_VAL for none
  double reach_ = 0.0;
  int shift_ = 48;
  int buckets_ = 1024;
  int base_ = 0;  // the probability bucket of bucket 0
  int top_ = -1;  // no run lies above this bucket
  // Room for the two runs of every row; the first run_count_ are in use.
  std::vector<Run> runs_;
  int run_count_ = 0;
  std::vector<int> first_;  // per bucket, its first run, -1 for none
};

inline int FixRuns::first_member(int c, int last, int step, const CellBitset& wanted) {
  if (wanted.contains(c)) return c;
  if (step > 0) {
    c = wanted.find_next(c);
    return c <= last ? c : -1;
  }
  c = wanted.find_prev(c);
  return c >= last ? c : -1;
}

inline void FixRuns::file(int r) {
  const int b = bucket_of(runs_[r].prob);
  runs_[r].next = first_[b];
  runs_[r].bucket = b;
  first_[b] = r;
  if (b > top_) top_ = b;
}

}  // namespace diffci

#endif  // REGION_FIX_RUNS_H_
