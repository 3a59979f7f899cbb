#include "region/row_runs.h"

#include <algorithm>
#include <cstddef>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace diffci {

namespace {

// Whether any of row[from .. to - 1] is 0.0, four at a time where SSE2 is
// there.
bool has_zero(const double* row, int from, int to) {
  int x = from;
  bool zero_seen = false;
#ifdef __SSE2__
  const __m128d zero = _mm_setzero_pd();
  __m128d seen = _mm_setzero_pd();
  for (; x + 4 <= to; x += 4) {
    seen = _mm_or_pd(seen, _mm_cmpeq_pd(_mm_loadu_pd(row + x), zero));
    seen = _mm_or_pd(seen, _mm_cmpeq_pd(_mm_loadu_pd(row + x + 2), zero));
  }
  zero_seen = _mm_movemask_pd(seen) != 0;
#endif
  for (; x < to; ++x) zero_seen |= row[x] == 0.0;
  return zero_seen;
}

// Rows ahead of the one read whose first cells are fetched, in regions of
// FETCH_FROM_CELLS cells or more.
constexpr int FETCH_AHEAD = 4;

}  // namespace

void RowRuns::set(const double* region, int n1, int n2, const int* row_lo, const int* row_hi) {
  first_.assign(n1 + 1, CellSpan{0, 0});
  more_.clear();
  more_at_.assign(n1 + 2, 0);
  from_row_ = n1 + 1;
  to_row_ = -1;
#if defined(__GNUC__)
  const bool fetch = row_lo != nullptr && static_cast<std::size_t>(n1 + 1) * (n2 + 1) >= FETCH_FROM_CELLS;
#endif
  for (int x1 = 0; x1 <= n1; ++x1) {
    more_at_[x1] = static_cast<int>(more_.size());
    const double* row = region + static_cast<std::size_t>(x1) * (n2 + 1);
#if defined(__GNUC__)
    // The start of a row some rows on, which in large designs has left the
    // cache, is asked for while this one is read.
    if (fetch && x1 + FETCH_AHEAD <= n1 && row_lo[x1 + FETCH_AHEAD] <= n2) {
      __builtin_prefetch(row + static_cast<std::size_t>(FETCH_AHEAD) * (n2 + 1) + std::max(0, row_lo[x1 + FETCH_AHEAD]));
    }
#endif
    int lo = row_lo != nullptr ? std::max(0, row_lo[x1]) : 0;
    int hi = row_hi != nullptr ? std::min(n2, row_hi[x1]) : n2;
    while (lo <= hi && row[lo] == 0.0) ++lo;
    while (hi >= lo && row[hi] == 0.0) --hi;
    if (lo > hi) continue;
    if (from_row_ > x1) from_row_ = x1;
    to_row_ = x1;
    // Most rows are one run: a pass without branches tells.
    if (!has_zero(row, lo + 1, hi)) {
      first_[x1] = CellSpan{lo, hi + 1};
      continue;
    }
    int x2 = lo;
    bool first = true;
    while (x2 <= hi) {
      if (row[x2] == 0.0) {
        ++x2;
        continue;
      }
      const int from = x2;
      while (x2 <= hi && row[x2] != 0.0) ++x2;
      if (first) first_[x1] = CellSpan{from, x2};
      else more_.push_back(CellSpan{from, x2});
      first = false;
    }
  }
  more_at_[n1 + 1] = static_cast<int>(more_.size());
}

}  // namespace diffci
