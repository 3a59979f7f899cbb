#ifndef REGION_ROW_RUNS_H_
#define REGION_ROW_RUNS_H_

#include <cstddef>
#include <utility>
#include <vector>

namespace diffci {

// Cell tables of this many cells or more (a MiB of ints, 2 MiB of doubles)
// no longer sit in the cache from one delta of a thread to its next: the
// trimming between goes through tables of the same size. The passes over
// the runs fetch ahead there.
constexpr std::size_t FETCH_FROM_CELLS = std::size_t{1} << 18;

// The cells lo .. end - 1 of one row (lo == end: none).
struct CellSpan {
  int lo;
  int end;
};

// A region row by row as its runs, the maximal stretches of inside cells,
// in increasing x2. The first run of each row is kept apart, as most rows
// have no other.
class RowRuns {
 public:
  RowRuns() = default;
  RowRuns(const RowRuns&) = delete;
  RowRuns& operator=(const RowRuns&) = delete;

  // Finds the runs of `region` (n1 + 1 rows of n2 + 1 cells, c = x1 * (n2 +
  // 1) + x2; 0.0 outside, anything else inside). Where row_lo and row_hi
  // are given, every cell of row x1 outside row_lo[x1] .. row_hi[x1] is
  // outside the region.
  void set(const double* region, int n1, int n2, const int* row_lo = nullptr, const int* row_hi = nullptr);

  int rows() const { return static_cast<int>(first_.size()); }
  // The rows from_row() .. to_row() hold every run (from_row() > to_row()
  // when there is none).
  int from_row() const { return from_row_; }
  int to_row() const { return to_row_; }
  // The first run of row x1; {0, 0} for an empty row.
  const CellSpan& first(int x1) const { return first_[x1]; }
  // The runs of row x1 after its first: more_begin(x1) .. more_end(x1) - 1.
  const CellSpan* more_begin(int x1) const { return more_.data() + more_at_[x1]; }
  const CellSpan* more_end(int x1) const { return more_.data() + more_at_[x1 + 1]; }
  // first_ and more_at_ as arrays, for loops over many rows.
  const CellSpan* first_data() const { return first_.data(); }
  const int* more_at_data() const { return more_at_.data(); }

  void swap(RowRuns* other) {
    first_.swap(other->first_);
    more_.swap(other->more_);
    more_at_.swap(other->more_at_);
    std::swap(from_row_, other->from_row_);
    std::swap(to_row_, other->to_row_);
  }

 private:
  std::vector<CellSpan> first_;
  std::vector<CellSpan> more_;
  std::vector<int> more_at_;  // n1 + 2 entries
  int from_row_ = 0;
  int to_row_ = -1;
};

// Calls f(lo, end) for each stretch of the cells in row x1 of `a` that are
// not in row x1 of `b`, in increasing x2. The two must have the same rows.
template <typename F>
void for_each_difference(const RowRuns& a, const RowRuns& b, int x1, F f) {
  const CellSpan& a0 = a.first(x1);
  const CellSpan& b0 = b.first(x1);
  const CellSpan* a_more = a.more_begin(x1);
  const CellSpan* b_more = b.more_begin(x1);
  const int a_count = 1 + static_cast<int>(a.more_end(x1) - a_more);
  const int b_count = 1 + static_cast<int>(b.more_end(x1) - b_more);
  if (a_count == 1 && b_count == 1) {
    // One run against one (either may be the empty {0, 0}): what lies
    // before b's run, then what lies after it.
    const int before = a0.end < b0.lo ? a0.end : b0.lo;
    if (a0.lo < before) f(a0.lo, before);
    const int after = a0.lo > b0.end ? a0.lo : b0.end;
    if (after < a0.end) f(after, a0.end);
    return;
  }
  int j = 0;
  for (int i = 0; i < a_count; ++i) {
    const CellSpan& r = i == 0 ? a0 : a_more[i - 1];
    int from = r.lo;
    for (; j < b_count; ++j) {
      const CellSpan& s = j == 0 ? b0 : b_more[j - 1];
      if (s.end <= from) continue;
      if (s.lo >= r.end) break;
      if (s.lo > from) f(from, s.lo);
      from = s.end;
      // A run of b reaching past r may cover the next run of a too.
      if (s.end >= r.end) break;
    }
    if (from < r.end) f(from, r.end);
  }
}

}  // namespace diffci

#endif  // REGION_ROW_RUNS_H_
