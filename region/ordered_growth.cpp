#include "region/ordered_growth.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cstdint>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "region/probability_bits.h"
#include "region/point_factors.h"
#include "region/workspace.h"

namespace diffci {

namespace {

// The first largest factor, when the factors are finite, not negative, and
// rise to it and then fall (ties allowed): no rise comes after a fall; -1
// otherwise. One walk up while the factors do not fall, one walk down while
// they do not rise: in the rising part every factor is at least f[0], in the
// falling part at most the top, so each walk checks only the bound the
// comparison does not imply (and a NaN fails the comparison).
}  // namespace

int factor_peak(const double* f, int n) {
  if (!(f[0] >= 0.0 && f[0] <= DBL_MAX)) return -1;
  int x = 1;
#ifdef __SSE2__
  // Two steps at a time while both hold.
  const __m128d most = _mm_set1_pd(DBL_MAX);
  while (x + 1 <= n) {
    const __m128d v = _mm_loadu_pd(f + x), before = _mm_loadu_pd(f + x - 1);
    if (_mm_movemask_pd(_mm_and_pd(_mm_cmpge_pd(v, before), _mm_cmple_pd(v, most))) != 3) break;
    x += 2;
  }
#endif
  while (x <= n && f[x] >= f[x - 1] && f[x] <= DBL_MAX) ++x;
  // The first of the largest: the rising part ends with it and its equals.
  int peak = x - 1;
  while (peak > 0 && f[peak - 1] == f[x - 1]) --peak;
  if (x <= n && !(f[x] >= 0.0 && f[x] <= DBL_MAX)) return -1;
#ifdef __SSE2__
  const __m128d zero = _mm_setzero_pd();
  while (x + 1 <= n) {
    const __m128d v = _mm_loadu_pd(f + x), before = _mm_loadu_pd(f + x - 1);
    if (_mm_movemask_pd(_mm_and_pd(_mm_cmple_pd(v, before), _mm_cmpge_pd(v, zero))) != 3) break;
    x += 2;
  }
#endif
  while (x <= n && f[x] <= f[x - 1] && f[x] >= 0.0) ++x;
  return x <= n ? -1 : peak;
}

namespace {

// Buckets of a fraction of a binary order of magnitude; a band is one binary
// order. Larger designs take finer buckets, so that a bucket stays small
// enough to sort by insertion. How fine they are decides nothing: equal
// probabilities always share a bucket, so the falling sequence of
// probabilities, and hence every sum and the set of cells taken, is the same
// for any width.
constexpr int FINEST_SHIFT = 45;  // 128 buckets per binary order
constexpr int COARSEST_SHIFT = 48;
constexpr int MOST_BUCKETS = 1 << (52 - FINEST_SHIFT);
int bucket_shift_for(int cells) {
  if (cells < 40000) return 48;  // 16 per binary order
  if (cells < 160000) return 47;
  if (cells < 640000) return 46;
  return FINEST_SHIFT;
}

// Sorts a bucket by falling probability: buckets are small, and insertion
// is the quickest way for a few values.
void sort_falling(double* e, int count) {
  if (count > 24) {
    std::sort(e, e + count, [](double a, double b) { return a > b; });
    return;
  }
  for (int i = 1; i < count; ++i) {
    const double x = e[i];
    int k = i;
    for (; k > 0 && e[k - 1] < x; --k) e[k] = e[k - 1];
    e[k] = x;
  }
}

}  // namespace

bool grow_in_order(PointFactors* factors, int j, double level, GrowthScratch* growth) {
  return grow_in_order(factors, j, level, growth, bucket_shift_for((factors->n1 + 1) * (factors->n2 + 1)));
}

bool grow_in_order(PointFactors* factors, int j, double level, GrowthScratch* growth, int bucket_shift) {
  assert(bucket_shift >= FINEST_SHIFT && bucket_shift <= COARSEST_SHIFT);
  const int n1 = factors->n1, n2 = factors->n2, lattice = (n1 + 1) * (n2 + 1);
  const double* f1 = growth->point1.data();
  const double* f2 = growth->point2.data();
  growth->local_runs.clear();
  const int m1 = factor_peak(f1, n1);
  const int m2 = factor_peak(f2, n2);
  if (m1 < 0 || m2 < 0) return false;
  const double top1 = f1[m1], top2 = f2[m2];
  factors->top1[j] = top1;
  factors->top2[j] = top2;
  factors->peak1[j] = m1;
  factors->peak2[j] = m2;
  const double top = top1 * top2;
  // No cell of positive probability: no seed and no region.
  if (!(top > 0.0)) return true;

  // The cells are collected band by band, from the largest probability
  // down. Each row falls away from the peak column both ways, so the cells of
  // a row down to any probability form an interval about it; each band
  // widens the intervals, and the rows that reach a band form an interval
  // about the peak row. Every cell of a band is below every cell of the bands
  // before it, so the bands, each sorted, give all probabilities in falling
  // order. Only the probabilities are sorted: the cells follow from the last
  // one taken (see below).
  std::vector<int>& left = growth->ordered_left;    // next column to look at below the peak column
  std::vector<int>& right = growth->ordered_right;  // and above it
  if (left.size() < static_cast<std::size_t>(n1) + 1) {
    left.resize(static_cast<std::size_t>(n1) + 1);
    right.resize(static_cast<std::size_t>(n1) + 1);
  }
  int first_row = m1, last_row = m1;  // the rows that reached a band so far
  left[m1] = m2;
  right[m1] = m2 + 1;
  std::vector<double>& values = growth->ordered_values;
  std::vector<double>& sorted = growth->ordered_sorted;
  std::vector<std::uint8_t>& bucket_of = growth->ordered_bucket;
  if (values.size() < static_cast<std::size_t>(lattice)) {
    values.resize(lattice);
    sorted.resize(lattice);
    bucket_of.resize(lattice);
  }
  const int shift = bucket_shift;
  const int band = 1 << (52 - shift);
  auto bucket_key = [shift](double p) { return probability_bucket(p, shift); };
  int start[MOST_BUCKETS + 1];
  int fill[MOST_BUCKETS];
  double local_sum = 0.0;
  bool seeded = false;
  for (int high = bucket_key(top); high > 0; high -= band) {
    const int low = std::max(1, high - band + 1);
    const double floor = bucket_floor(low, shift);
    for (int b = 0; b <= band; ++b) start[b] = 0;
    int total = 0;
    // Walks row x1 from column x2 in steps of `step` (away from the peak
    // column) while the cells reach the band; returns where it stopped.
    auto collect_side = [&](int x1, int x2, int step) {
      const double a = f1[x1];
      for (; x2 >= 0 && x2 <= n2; x2 += step) {
        const double p = a * f2[x2];
        if (!(p >= floor)) break;
        const int b = high - bucket_key(p);
        ++start[b + 1];
        bucket_of[total] = static_cast<std::uint8_t>(b);
        values[total++] = p;
      }
      return x2;
    };
    auto collect_row = [&](int x1) {
      left[x1] = collect_side(x1, left[x1], -1);
      right[x1] = collect_side(x1, right[x1], 1);
    };
    auto open_row = [&](int x1) {
      left[x1] = m2;
      right[x1] = m2 + 1;
      collect_row(x1);
    };
    // A row reaches the band when its peak column does.
    auto reaches = [&](int x1) { return f1[x1] * top2 >= floor; };
    if (reaches(m1)) {
      for (int x1 = first_row; x1 <= last_row; ++x1) collect_row(x1);
      while (first_row > 0 && reaches(first_row - 1)) open_row(--first_row);
      while (last_row < n1 && reaches(last_row + 1)) open_row(++last_row);
    }
    if (total == 0) continue;
    // Grouped by bucket, highest first; a bucket is sorted only when the sum
    // reaches it.
    for (int b = 0; b < band; ++b) start[b + 1] += start[b];
    for (int b = 0; b < band; ++b) fill[b] = start[b];
    for (int i = 0; i < total; ++i) sorted[fill[bucket_of[i]]++] = values[i];
    // The seed, then the next largest while the sum is below the level, as
    // the growth adds them.
    int taken = 0;
    for (int b = 0; b < band; ++b) {
      const int end = start[b + 1];
      if (taken == end) continue;
      sort_falling(&sorted[taken], end - taken);
      if (!seeded) {
        local_sum = sorted[0];
        taken = 1;
        seeded = true;
      }
      while (local_sum < level && taken < end) {
        local_sum = local_sum + sorted[taken];
        ++taken;
      }
      if (local_sum < level) continue;
      // A cell left out with the last probability taken: the order among
      // equals decides, which only the frontier knows. Equal probabilities
      // share a bucket; later buckets and bands are smaller.
      const double last = sorted[taken - 1];
      if (taken < end && sorted[taken] == last) return false;
      // Taken are exactly the cells of probability `last` or more: those of
      // a row form an interval within the row's collected cells, since the
      // row rises to the peak column and falls from it.
      for (int x1 = first_row; x1 <= last_row; ++x1) {
        const double a = f1[x1];
        int lo = left[x1] + 1, hi = right[x1] - 1;
        while (lo <= hi && !(a * f2[lo] >= last)) ++lo;
        while (hi > lo && !(a * f2[hi] >= last)) --hi;
        if (lo <= hi) growth->local_runs.push_back(CellRun{x1, lo, hi});
      }
      return true;
    }
  }
  // Every cell of probability above the smallest bucket is in, short of the
  // level: left to the frontier, which also knows the cells below.
  return false;
}

}  // namespace diffci
