#include "region/fix_runs.h"

#include <cmath>

namespace diffci {

void FixRuns::start(const Layout& layout) {
  layout_ = layout;
  // Every bucket that can hold a run is one a run was last filed in.
  if (first_.empty()) first_.assign(BUCKETS, -1);
  for (const Run& r : runs_) first_[r.bucket] = -1;
  runs_.clear();
  top_ = -1;
  // No cell is above top1 * top2 (rounding is monotone).
  const double most = layout.f1[static_cast<std::size_t>(layout.peak1) * layout.stride] * layout.top2;
  base_ = (most > 0.0 ? probability_bucket(most, 48) : 0) - (BUCKETS - 1);
  next_down_ = layout.peak1;
  next_up_ = layout.peak1 + 1;
  note_next_bound();
  note_reach();
}

void FixRuns::note_next_bound() {
  const double down = next_down_ >= 0 ? bound_of(next_down_) : -HUGE_VAL;
  const double up = next_up_ <= layout_.n1 ? bound_of(next_up_) : -HUGE_VAL;
  next_bound_ = down > up ? down : up;
}

// The largest probability of the highest bucket that holds a run, or the
// next row's bound where that is larger.
void FixRuns::note_reach() {
  while (top_ >= 0 && first_[top_] < 0) --top_;
  double most = -HUGE_VAL;
  if (top_ >= 0)
    for (int r = first_[top_]; r >= 0; r = runs_[r].next) most = runs_[r].prob > most ? runs_[r].prob : most;
  reach_ = next_bound_ > most ? next_bound_ : most;
}

// The bounds fall away from the peak row both ways, so the next row to pass
// a falling threshold is one of the two next rows.
void FixRuns::add_rows_above(double threshold, const CellBitset& wanted) {
  for (;;) {
    const bool down = next_down_ >= 0 && bound_of(next_down_) > threshold;
    const bool up = next_up_ <= layout_.n1 && bound_of(next_up_) > threshold;
    if (down) add_row(next_down_--, wanted);
    if (up) add_row(next_up_++, wanted);
    if (!down && !up) break;
  }
  note_next_bound();
}

// The row's span splits at the column nearest to the peak: from there the
// probabilities fall towards the span's first column, and from the next
// one towards its last.
void FixRuns::add_row(int x1, const CellBitset& wanted) {
  const int lo = layout_.row_lo[x1], hi = layout_.row_hi[x1];
  if (lo > hi) return;
  const int peak = layout_.peak2;
  const int start = peak < lo ? lo : peak > hi ? hi : peak;
  Run r;
  r.f = layout_.f1[static_cast<std::size_t>(x1) * layout_.stride];
  r.row = x1 * layout_.width;
  r.col = start;
  r.last = lo;
  r.step = -1;
  r.next = -1;
  if (settle(&r, wanted)) {
    r.prob = prob_at(r);
    runs_.push_back(r);
    file(static_cast<int>(runs_.size()) - 1);
  }
  if (start < hi) {
    r.col = start + 1;
    r.last = hi;
    r.step = 1;
    if (settle(&r, wanted)) {
      r.prob = prob_at(r);
      runs_.push_back(r);
      file(static_cast<int>(runs_.size()) - 1);
    }
  }
}

}  // namespace diffci
