#include "region/accepting_runs.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <utility>

namespace diffci {

namespace {

template <typename F>
void for_each_run(const RowRuns& runs, int x1, F f) {
  const CellSpan& r = runs.first(x1);
  if (r.lo < r.end) f(r.lo, r.end);
  for (const CellSpan* s = runs.more_begin(x1); s != runs.more_end(x1); ++s) f(s->lo, s->end);
}

// The cells lo .. end - 1 of a row (none when lo >= end) enter at k, or
// leave after k.
inline void enter(int* first_row, int lo, int end, int k) {
  for (int x2 = lo; x2 < end; ++x2) first_row[x2] = k < first_row[x2] ? k : first_row[x2];
}
inline void leave(int* last_row, int lo, int end, int k) {
  for (int x2 = lo; x2 < end; ++x2) last_row[x2] = k > last_row[x2] ? k : last_row[x2];
}

}  // namespace

AcceptingRuns::AcceptingRuns(int n1, int n2)
    : width_(n2 + 1), first_((n1 + 1) * (n2 + 1), INT_MAX), last_((n1 + 1) * (n2 + 1), -1) {}

// Along rising k, a cell's first delta is one where it enters the region
// (it is in this region and not in the one kept), and its last is the kept
// region's delta where it leaves (it is in the kept region and not in this
// one) or, for a cell of the last region, that region's delta: every
// other delta holding the cell lies between two such. Every value written
// is a delta holding the cell, taken in by min and max, so the tables give
// the smallest and largest of these over every stretch of rising k, and a
// fall of k, which starts a new stretch, closes the kept region first.
void AcceptingRuns::note(int k, RowRuns* runs) {
  if (k < kept_k_) close();
  const RowRuns& now = *runs;
  int* first = first_.data();
  int* last = last_.data();
  if (kept_k_ < 0) {
    for (int x1 = now.from_row(); x1 <= now.to_row(); ++x1) {
      for_each_run(now, x1, [&](int lo, int end) { enter(first + x1 * width_, lo, end, k); });
    }
  } else {
    const CellSpan* a = now.first_data();
    const CellSpan* b = kept_.first_data();
    const int* a_more = now.more_at_data();
    const int* b_more = kept_.more_at_data();
    const int from = std::min(now.from_row(), kept_.from_row());
    const int to = std::max(now.to_row(), kept_.to_row());
#if defined(__GNUC__)
    // The cells written lie where the first runs of the two regions start
    // and end; in large designs the tables' lines there have left the
    // cache since the delta before, so all are asked for at once.
    if (first_.size() >= FETCH_FROM_CELLS) {
      for (int x1 = from; x1 <= to; ++x1) {
        const CellSpan r = a[x1], s = b[x1];
        if (r.lo < std::min(r.end, s.lo)) __builtin_prefetch(first + x1 * width_ + r.lo);
        if (std::max(r.lo, s.end) < r.end) __builtin_prefetch(first + x1 * width_ + s.end);
        if (s.lo < std::min(s.end, r.lo)) __builtin_prefetch(last + x1 * width_ + s.lo);
        if (std::max(s.lo, r.end) < s.end) __builtin_prefetch(last + x1 * width_ + r.end);
      }
    }
#endif
    for (int x1 = from; x1 <= to; ++x1) {
      const CellSpan r = a[x1], s = b[x1];
      int* first_row = first + x1 * width_;
      int* last_row = last + x1 * width_;
      if (a_more[x1] == a_more[x1 + 1] && b_more[x1] == b_more[x1 + 1]) {
        // Run against run (or the empty {0, 0}): the cells of one before
        // the other's, then those after it.
        if (r.lo == s.lo && r.end == s.end) continue;
        enter(first_row, r.lo, std::min(r.end, s.lo), k);
        enter(first_row, std::max(r.lo, s.end), r.end, k);
        leave(last_row, s.lo, std::min(s.end, r.lo), kept_k_);
        leave(last_row, std::max(s.lo, r.end), s.end, kept_k_);
        continue;
      }
      for_each_difference(now, kept_, x1, [&](int lo, int end) { enter(first_row, lo, end, k); });
      for_each_difference(kept_, now, x1, [&](int lo, int end) { leave(last_row, lo, end, kept_k_); });
    }
  }
  kept_.swap(runs);
  kept_k_ = k;
}

void AcceptingRuns::close() {
  if (kept_k_ < 0) return;
  const int kept = kept_k_;
  for (int x1 = kept_.from_row(); x1 <= kept_.to_row(); ++x1) {
    for_each_run(kept_, x1, [&](int lo, int end) { leave(last_.data() + x1 * width_, lo, end, kept); });
  }
  kept_k_ = -1;
}

const std::vector<int>& AcceptingRuns::last() {
  close();
  return last_;
}

void AcceptingRuns::take(std::vector<int>* first, std::vector<int>* last) {
  close();
  *first = std::move(first_);
  *last = std::move(last_);
  first_.clear();
  last_.clear();
}

}  // namespace diffci
