#ifndef REGION_FIX_RUNS_H_
#define REGION_FIX_RUNS_H_

#include <cmath>
#include <cstddef>
#include <vector>

#include "region/cell_bitset.h"

namespace diffci {

// The cells of one nuisance point whose factors rise to a peak and fall
// from it both ways (as the ordered growth finds them), handed out above a
// falling threshold without an index of cells. The probability of cell
// (x1, x2) is the rounded product f1[x1] * f2[x2]; with the first factor
// fixed it rises and falls with the second, so the cells of a row's span
// split at the peak column into two runs, each falling away from it. The
// runs' next cells are kept in a heap by probability: every cell above the
// threshold is the head of a run or follows one above it. A row's cells are
// at most f1[x1] * top2 (rounding is monotone), and these bounds fall away
// from the peak row both ways, so the rows join the heap from the peak row
// outwards, only once their bound is above a threshold asked for. Which
// cells are handed out does not depend on any order; the order in which
// they are is not part of the contract.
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

  // Calls take(cell) once for every member of `wanted` with probability
  // above `threshold` that was not handed out before. Cells may leave
  // `wanted` between calls but never join it: the runs step over cells
  // that are not members without looking at their probabilities.
  // Thresholds must not rise from call to call after a start.
  template <class Take>
  void take_above(double threshold, const CellBitset& wanted, Take take);
  // The largest probability a cell not handed out yet can have (-HUGE_VAL
  // when none is left): a threshold at or above it hands out nothing.
  double reach() const {
    const double top = heap_.empty() ? -HUGE_VAL : heap_[0].prob;
    return next_bound_ > top ? next_bound_ : top;
  }

 private:
  struct Run {
    double prob;  // that of the next cell
    double f;     // the row's first factor
    int row;      // the row's first cell number
    int col;      // the next cell's column
    int last;     // the run's last column
    int step;     // +1 or -1
  };
  double bound_of(int x1) const { return layout_.f1[static_cast<std::size_t>(x1) * layout_.stride] * layout_.top2; }
  double prob_at(const Run& r) const { return r.f * layout_.f2[static_cast<std::size_t>(r.col) * layout_.stride]; }
  // Moves run r on to its first member of `wanted` from its column on;
  // false when none is left.
  static bool settle(Run* r, const CellBitset& wanted);
  // Adds the rows whose bound is above `threshold`.
  void add_rows_above(double threshold, const CellBitset& wanted);
  void add_row(int x1, const CellBitset& wanted);
  void note_next_bound();
  void push(const Run& r);
  void sift_down_top();

  Layout layout_{};
  int next_down_ = -1;  // the next row below the peak row to join, -1 for none
  int next_up_ = 0;     // the next row above it, n1 + 1 for none
  double next_bound_ = 0.0;  // the larger bound of the two, -HUGE_VAL for none
  std::vector<Run> heap_;
};

// The run on top is followed while its cells stay above the threshold, and
// only then put back in its place.
template <class Take>
void FixRuns::take_above(double threshold, const CellBitset& wanted, Take take) {
  if (next_bound_ > threshold) add_rows_above(threshold, wanted);
  while (!heap_.empty() && heap_[0].prob > threshold) {
    Run& r = heap_[0];
    bool more = true;
    do {
      const int c = r.row + r.col;
      if (wanted.contains(c)) take(c);
      if (r.col == r.last) {
        more = false;
        break;
      }
      r.col += r.step;
      more = settle(&r, wanted);
      if (!more) break;
      r.prob = prob_at(r);
    } while (r.prob > threshold);
    if (!more) {
      r = heap_.back();
      heap_.pop_back();
      if (heap_.empty()) break;
    }
    sift_down_top();
  }
}

inline bool FixRuns::settle(Run* r, const CellBitset& wanted) {
  const int first = r->row + r->col, last = r->row + r->last;
  const int c = r->step > 0 ? wanted.find_next(first) : wanted.find_prev(first);
  if (r->step > 0 ? (c < 0 || c > last) : c < last) return false;
  r->col = c - r->row;
  return true;
}

}  // namespace diffci

#endif  // REGION_FIX_RUNS_H_
