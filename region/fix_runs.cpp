#include "region/fix_runs.h"

#include <cassert>
#include <cmath>

namespace diffci {

void FixRuns::start(const Layout& layout) {
  layout_ = layout;
  // Every bucket that can hold a run is one a run was last filed in.
  if (first_.empty()) first_.assign(MAX_BUCKETS, -1);
  for (int r = 0; r < run_count_; ++r) first_[runs_[r].bucket] = -1;
  run_count_ = 0;
  const std::size_t room = 2 * (static_cast<std::size_t>(layout.n1) + 1);
  if (runs_.size() < room) runs_.resize(room);
  top_ = -1;
  // No cell is above top1 * top2 (rounding is monotone).
  const double most = layout.f1[static_cast<std::size_t>(layout.peak1) * layout.stride] * layout.top2;
  // The more rows, the more runs share a bucket: narrow buckets keep the
  // threshold's bucket, whose runs are tested one by one, short; with few
  // runs wide buckets leave fewer empty ones to step over. Which bucket a
  // run lies in decides no cell handed out.
  shift_ = layout.n1 <= 150 ? 50 : layout.n1 <= 500 ? 48 : 46;
  buckets_ = 1 << (58 - shift_);
  assert(buckets_ <= MAX_BUCKETS);
  base_ = (most > 0.0 ? probability_bucket(most, shift_) : 0) - (buckets_ - 1);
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
  const int* first = first_.data();
  int top = top_;
  while (top >= 0 && first[top] < 0) --top;
  top_ = top;
  double most = -HUGE_VAL;
  if (top >= 0)
    for (int r = first[top]; r >= 0; r = runs_[r].next) most = runs_[r].prob > most ? runs_[r].prob : most;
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

inline void FixRuns::add_run(double f, int row, int cell, int last, int step) {
  Run& r = runs_[run_count_];
  r.prob = prob_of(f, row, cell);
  r.f = f;
  r.row = row;
  r.cell = cell;
  r.last = last;
  r.step = step;
  file(run_count_++);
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
  if (down >= row + lo) add_run(f, row, down, row + lo, -1);
  if (start < hi) {
    const int up = wanted.find_next(row + start + 1);
    if (up >= 0 && up <= row + hi) add_run(f, row, up, row + hi, 1);
  }
}

// The next cell may have left `wanted` since the run was filed; each later
// one is found in `wanted`. The cells of different runs are different, and
// a run hands out its cells in its order, so a cell handed out in this call
// and still in `wanted` is never met again. A run filed again lies at or
// below the threshold's bucket, so at or below top_.
inline double FixRuns::follow(int r, double threshold, const CellBitset& wanted, int** out) {
  Run& u = runs_[r];
  assert(u.prob > threshold);
  const double f = u.f;
  const int row = u.row, last = u.last, step = u.step;
  int c = u.cell;
  int* o = *out;
  if (wanted.contains(c)) *o++ = c;
  for (;;) {
    if (c == last) break;
    c = first_member(c + step, last, step, wanted);
    if (c < 0) break;
    const double p = prob_of(f, row, c);
    if (!(p > threshold)) {
      u.cell = c;
      u.prob = p;
      const int b = bucket_of(p);
      u.next = first_[b];
      u.bucket = b;
      first_[b] = r;
      *out = o;
      return p;
    }
    *o++ = c;
  }
  *out = o;
  return -HUGE_VAL;
}

// Every run followed ends at or below the threshold, in the threshold's
// bucket or below it. The runs of a bucket above the threshold's are all
// followed, and none is filed back there. In the threshold's bucket only
// the runs above the threshold leave their places; a run filed back at the
// front is met again and passed over.
//
// The reach is then the largest probability of the threshold's bucket,
// when that holds a run: every run of it was passed over in the walk or
// filed again, and so is `most` of the runs passed over and filed again,
// which all lie in that bucket or below it. Otherwise it is looked up.
int FixRuns::take_above(double threshold, const CellBitset& wanted, int* taken) {
  if (next_bound_ > threshold) add_rows_above(threshold, wanted);
  const int at = bucket_of(threshold);
  double most = -HUGE_VAL;
  int* out = taken;
  for (int b = top_; b > at; --b) {
    int r = first_[b];
    first_[b] = -1;
    while (r >= 0) {
      const int next = runs_[r].next;
      const double p = follow(r, threshold, wanted, &out);
      most = p > most ? p : most;
      r = next;
    }
  }
  if (top_ >= at) {
    int* link = &first_[at];
    while (*link >= 0) {
      Run& u = runs_[*link];
      if (!(u.prob > threshold)) {
        most = u.prob > most ? u.prob : most;
        link = &u.next;
        continue;
      }
      const int r = *link;
      *link = u.next;
      const double p = follow(r, threshold, wanted, &out);
      most = p > most ? p : most;
    }
    top_ = at;
    if (first_[at] >= 0) {
      reach_ = next_bound_ > most ? next_bound_ : most;
      return static_cast<int>(out - taken);
    }
  }
  note_reach();
  return static_cast<int>(out - taken);
}

}  // namespace diffci
