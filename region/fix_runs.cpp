#include "region/fix_runs.h"

#include <cassert>
#include <cmath>

namespace diffci {

void FixRuns::start(const Layout& layout) {
  layout_ = layout;
  live_ = 0;
  const std::size_t room = 2 * (static_cast<std::size_t>(layout.n1) + 1);
  if (runs_.size() < room) {
    prob_.resize(room);
    runs_.resize(room);
    hits_.resize(room);
  }
  next_down_ = layout.peak1;
  next_up_ = layout.peak1 + 1;
  down_bound_ = next_down_ >= 0 ? bound_of(next_down_) : -HUGE_VAL;
  up_bound_ = next_up_ <= layout.n1 ? bound_of(next_up_) : -HUGE_VAL;
  next_bound_ = down_bound_ > up_bound_ ? down_bound_ : up_bound_;
  reach_ = next_bound_;
}

// The bounds fall away from the peak row both ways, so the next row to pass
// a falling threshold is one of the two next rows. Each next row's bound is
// read once, when the row becomes the next one.
void FixRuns::add_rows_above(double threshold, const CellBitset& wanted) {
  for (;;) {
    const bool down = down_bound_ > threshold;
    const bool up = up_bound_ > threshold;
    if (down) {
      const int x1 = next_down_--;
      down_bound_ = next_down_ >= 0 ? bound_of(next_down_) : -HUGE_VAL;
      add_row(x1, wanted);
    }
    if (up) {
      const int x1 = next_up_++;
      up_bound_ = next_up_ <= layout_.n1 ? bound_of(next_up_) : -HUGE_VAL;
      add_row(x1, wanted);
    }
    if (!down && !up) break;
  }
  next_bound_ = down_bound_ > up_bound_ ? down_bound_ : up_bound_;
}

inline void FixRuns::add_run(double f, int row, int cell, int last) {
  prob_[live_] = prob_of(f, row, cell);
  Run& r = runs_[live_++];
  r.f = f;
  r.row = row;
  r.cell = cell;
  r.last = last;
}

// The row's span splits at the column nearest to the peak: from there the
// probabilities fall towards the span's first column, and from the next
// one towards its last.
void FixRuns::add_row(int x1, const CellBitset& wanted) {
  const int lo = layout_.row_lo[x1], hi = layout_.row_hi[x1];
  if (lo > hi) return;
  const int peak = layout_.peak2;
  const int start = peak < lo ? lo : peak > hi ? hi : peak;
  const double f = layout_.f1[static_cast<std::size_t>(x1) * layout_.stride];
  const int row = x1 * layout_.width;
  const int down = wanted.find_prev(row + start);
  if (down >= row + lo) add_run(f, row, down, row + lo);
  if (start < hi) {
    const int up = wanted.find_next(row + start + 1);
    if (up >= 0 && up <= row + hi) add_run(f, row, up, row + hi);
  }
}

// The next cell may have left `wanted` since the run was noted; each later
// one is found in `wanted`. The cells of different runs are different, and
// a run hands out its cells in its order, so a cell handed out in this call
// and still in `wanted` is never met again.
inline bool FixRuns::follow(int k, double threshold, const CellBitset& wanted, int** out) {
  Run& u = runs_[k];
  assert(prob_[k] > threshold);
  const double f = u.f;
  const int row = u.row, last = u.last;
  int c = u.cell;
  const int step = last > c ? 1 : -1;
  int* o = *out;
  if (wanted.contains(c)) *o++ = c;
  for (;;) {
    if (c == last) break;
    c = first_member(c + step, last, step, wanted);
    if (c < 0) break;
    const double p = prob_of(f, row, c);
    if (!(p > threshold)) {
      u.cell = c;
      prob_[k] = p;
      *out = o;
      return true;
    }
    *o++ = c;
  }
  *out = o;
  return false;
}

// Every run whose next cell is above the threshold is followed, once: a run
// followed stops at or below the threshold. A run with nothing left makes
// room for the last run under way; the runs are followed from the last
// found on, so the run moved into its place has been followed already or
// was not found. The reach is the largest next probability of the runs
// still under way, or the next row's bound where that is larger.
int FixRuns::take_above(double threshold, const CellBitset& wanted, int* taken) {
  if (next_bound_ > threshold) add_rows_above(threshold, wanted);
  const double* prob = prob_.data();
  int* hits = hits_.data();
  int live = live_;
  int found = 0;
  for (int k = 0; k < live; ++k) {
    hits[found] = k;
    found += prob[k] > threshold ? 1 : 0;
  }
  int* out = taken;
  for (int i = found - 1; i >= 0; --i) {
    const int k = hits[i];
    if (!follow(k, threshold, wanted, &out)) {
      --live;
      prob_[k] = prob_[live];
      runs_[k] = runs_[live];
    }
  }
  live_ = live;
  // The largest of the probabilities, whatever the order in which they are
  // compared (none is NaN, none is -0).
  double most[4] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  int k = 0;
  for (; k + 4 <= live; k += 4)
    for (int l = 0; l < 4; ++l) most[l] = prob[k + l] > most[l] ? prob[k + l] : most[l];
  for (; k < live; ++k) most[0] = prob[k] > most[0] ? prob[k] : most[0];
  const double a = most[0] > most[1] ? most[0] : most[1];
  const double b = most[2] > most[3] ? most[2] : most[3];
  const double all = a > b ? a : b;
  reach_ = next_bound_ > all ? next_bound_ : all;
  return static_cast<int>(out - taken);
}

}  // namespace diffci
