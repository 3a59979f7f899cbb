#ifndef REGION_FIX_RUNS_H_
#define REGION_FIX_RUNS_H_

#include <cstddef>
#include <vector>

#include "region/cell_bitset.h"

namespace diffci {

// The cells of one nuisance point whose factors rise to a peak and fall
// from it both ways (as the ordered growth finds them), handed out above a
// falling threshold without an index of cells. The probability of cell
// (x1, x2) is the rounded product f1[x1] * f2[x2]; with the first factor
// fixed it rises and falls with the second, so the cells of a row's span
// split at the peak column into two runs, each falling away from it: every
// cell above the threshold is the next cell of a run or follows one above
// it. The runs under way are few (those of the rows about the peak row that
// the threshold has reached), so they are kept side by side, their next
// probabilities in one table that a call reads through, and only the runs
// whose next cell is above the threshold are followed. A row's cells are
// at most f1[x1] * top2 (rounding is monotone), and these bounds fall away
// from the peak row both ways, so the rows join from the peak row outwards,
// only once their bound is above a threshold asked for. Which cells are
// handed out does not depend on any order; no caller may rely on the order
// in which they are.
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
  // A run's next cell, its last cell and its row; its direction is that
  // from the next cell to the last.
  struct Run {
    double f;  // the row's first factor
    int row;   // the row's first cell number
    int cell;  // the next cell, a member of `wanted` when it was noted
    int last;  // the run's last cell
  };
  double bound_of(int x1) const { return layout_.f1[static_cast<std::size_t>(x1) * layout_.stride] * layout_.top2; }
  double prob_of(double f, int row, int cell) const {
    return f * layout_.f2[static_cast<std::size_t>(cell - row) * layout_.stride];
  }
  // The first member of `wanted` from cell c on in the run's direction, up
  // to and with `last`; -1 for none.
  static int first_member(int c, int last, int step, const CellBitset& wanted);
  // Hands out run k's cells above the threshold, writing them from *out on
  // and moving *out past them, and notes its next cell; returns whether
  // one is left. The run's next cell must be above the threshold.
  bool follow(int k, double threshold, const CellBitset& wanted, int** out);
  // Adds the rows whose bound is above `threshold`.
  void add_rows_above(double threshold, const CellBitset& wanted);
  void add_row(int x1, const CellBitset& wanted);
  void add_run(double f, int row, int cell, int last);

  Layout layout_{};
  int next_down_ = -1;  // the next row below the peak row to join, -1 for none
  int next_up_ = 0;     // the next row above it, n1 + 1 for none
  double down_bound_ = 0.0;  // the bound of next_down_, -HUGE_VAL for none
  double up_bound_ = 0.0;    // that of next_up_
  double next_bound_ = 0.0;  // the larger of the two
  double reach_ = 0.0;
  // Room for the two runs of every row; the first live_ are under way, run
  // k with the probability of its next cell in prob_[k].
  std::vector<double> prob_;
  std::vector<Run> runs_;
  std::vector<int> hits_;  // the runs a call follows
  int live_ = 0;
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

}  // namespace diffci

#endif  // REGION_FIX_RUNS_H_
