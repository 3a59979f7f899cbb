#include "region/accepting_runs.h"

#include <climits>

namespace diffci {

namespace {

template <typename F>
void for_each_run(const RowRuns& runs, int x1, F f) {
  const CellSpan& r = runs.first(x1);
  if (r.lo < r.end) f(r.lo, r.end);
  for (const CellSpan* s = runs.more_begin(x1); s != runs.more_end(x1); ++s) f(s->lo, s->end);
}

}  // namespace

AcceptingRuns::AcceptingRuns(int n1, int n2)
    : n1_(n1), width_(n2 + 1), first_((n1 + 1) * (n2 + 1), INT_MAX), last_((n1 + 1) * (n2 + 1), -1) {}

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
  int* first = first_.data();
  int* last = last_.data();
  for (int x1 = 0; x1 <= n1_; ++x1) {
    int* first_row = first + x1 * width_;
    auto enter = [&](int lo, int end) {
      for (int x2 = lo; x2 < end; ++x2) first_row[x2] = k < first_row[x2] ? k : first_row[x2];
    };
    if (kept_k_ < 0) {
      for_each_run(*runs, x1, enter);
      continue;
    }
    for_each_difference(*runs, kept_, x1, enter);
    int* last_row = last + x1 * width_;
    const int kept = kept_k_;
    for_each_difference(kept_, *runs, x1, [&](int lo, int end) {
      for (int x2 = lo; x2 < end; ++x2) last_row[x2] = kept > last_row[x2] ? kept : last_row[x2];
    });
  }
  kept_.swap(runs);
  kept_k_ = k;
}

void AcceptingRuns::close() {
  if (kept_k_ < 0) return;
  const int kept = kept_k_;
  for (int x1 = 0; x1 <= n1_; ++x1) {
    int* last_row = last_.data() + x1 * width_;
    for_each_run(kept_, x1, [&](int lo, int end) {
      for (int x2 = lo; x2 < end; ++x2) last_row[x2] = kept > last_row[x2] ? kept : last_row[x2];
    });
  }
  kept_k_ = -1;
}

const std::vector<int>& AcceptingRuns::last() {
  close();
  return last_;
}

}  // namespace diffci
