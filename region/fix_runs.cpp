#include "region/fix_runs.h"

#include <cmath>

namespace diffci {

void FixRuns::start(const Layout& layout) {
  layout_ = layout;
  heap_.clear();
  next_down_ = layout.peak1;
  next_up_ = layout.peak1 + 1;
  note_next_bound();
}

void FixRuns::note_next_bound() {
  const double down = next_down_ >= 0 ? bound_of(next_down_) : -HUGE_VAL;
  const double up = next_up_ <= layout_.n1 ? bound_of(next_up_) : -HUGE_VAL;
  next_bound_ = down > up ? down : up;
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
  if (settle(&r, wanted)) {
    r.prob = prob_at(r);
    push(r);
  }
  if (start < hi) {
    r.col = start + 1;
    r.last = hi;
    r.step = 1;
    if (settle(&r, wanted)) {
      r.prob = prob_at(r);
      push(r);
    }
  }
}

void FixRuns::push(const Run& r) {
  std::size_t hole = heap_.size();
  heap_.emplace_back();
  while (hole > 0) {
    const std::size_t parent = (hole - 1) / 2;
    if (!(heap_[parent].prob < r.prob)) break;
    heap_[hole] = heap_[parent];
    hole = parent;
  }
  heap_[hole] = r;
}

void FixRuns::sift_down_top() {
  const std::size_t n = heap_.size();
  const Run r = heap_[0];
  std::size_t hole = 0;
  for (;;) {
    std::size_t child = 2 * hole + 1;
    if (child >= n) break;
    if (child + 1 < n && heap_[child].prob < heap_[child + 1].prob) ++child;
    if (!(r.prob < heap_[child].prob)) break;
    heap_[hole] = heap_[child];
    hole = child;
  }
  heap_[hole] = r;
}

}  // namespace diffci
