#include "region/ordered_growth.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "region/bounded_sums.h"
#include "region/probability_bits.h"
#include "region/threshold_growth.h"
#include "region/point_factors.h"
#include "region/workspace.h"

namespace diffci {

namespace {

// The first largest factor, when the factors are finite, not negative, and
// rise to it and then fall (ties allowed): no rise comes after a fall; -1
// otherwise. One walk up while the factors do not fall, one walk down while
// they do not rise; a NaN stops either. The rising part lies between f[0]
// and the top and the falling part between the top and f[n], so only these
// three are checked for range.

#ifdef __SSE2__
// Whether f[x - 1 + i] and f[x + i] keep an order (cmp is _mm_cmpge_pd or
// _mm_cmple_pd) for i = 0..7.
template <typename Cmp>
bool eight_keep(const double* f, int x, Cmp cmp) {
  __m128d m = cmp(_mm_loadu_pd(f + x), _mm_loadu_pd(f + x - 1));
  m = _mm_and_pd(m, cmp(_mm_loadu_pd(f + x + 2), _mm_loadu_pd(f + x + 1)));
  m = _mm_and_pd(m, cmp(_mm_loadu_pd(f + x + 4), _mm_loadu_pd(f + x + 3)));
  m = _mm_and_pd(m, cmp(_mm_loadu_pd(f + x + 6), _mm_loadu_pd(f + x + 5)));
  return _mm_movemask_pd(m) == 3;
}
#endif

}  // namespace

int factor_peak(const double* f, int n) {
  if (!(f[0] >= 0.0)) return -1;
  int x = 1;
#ifdef __SSE2__
  auto rises = [](__m128d a, __m128d b) { return _mm_cmpge_pd(a, b); };
  while (x + 7 <= n && eight_keep(f, x, rises)) x += 8;
#endif
  while (x <= n && f[x] >= f[x - 1]) ++x;
  // The first of the largest: the rising part ends with it and its equals.
  const double top = f[x - 1];
  if (!(top <= DBL_MAX)) return -1;
  int peak = x - 1;
  while (peak > 0 && f[peak - 1] == top) --peak;
#ifdef __SSE2__
  auto falls = [](__m128d a, __m128d b) { return _mm_cmple_pd(a, b); };
  while (x + 7 <= n && eight_keep(f, x, falls)) x += 8;
#endif
  while (x <= n && f[x] <= f[x - 1]) ++x;
  return x <= n || !(f[n] >= 0.0) ? -1 : peak;
}

// Around lo..hi every factor is +0, which neither rises nor falls, so the
// shape and the range are those of f[lo..hi]. Where that holds a positive
// value its first largest is the first largest of the whole row; where it
// holds only zeros, so does the whole row, whose first largest is f[0].
int gather_factor_peak(const double* from, std::size_t stride, int lo, int hi, double* to) {
  if (lo > hi) return 0;
  const double* src = from + static_cast<std::size_t>(lo) * stride;
  double* g = to + lo;
  const int m = hi - lo;
  // g[0..done - 1] are written. The walks of factor_peak, with the values
  // written as they are read, eight at a time; where eight fail, the walk
  // one by one over what is written finds where among them.
  g[0] = src[0];
  int done = 1;
  if (!(g[0] >= 0.0)) return -1;
  int x = 1;
#ifdef __SSE2__
  // Writes g[at..at + 7]; whether each keeps cmp's order with the one before
  // it (`last` holds g[at - 1] in its upper lane, and then g[at + 7]).
  auto eight_keep_at = [&](int at, __m128d* last, auto cmp) {
    const double* p = src + static_cast<std::size_t>(at) * stride;
    __m128d all = _mm_castsi128_pd(_mm_set1_epi32(-1));
    for (int i = 0; i < 4; ++i, p += 2 * stride) {
      const __m128d v = _mm_loadh_pd(_mm_load_sd(p), p + stride);
      _mm_storeu_pd(g + at + 2 * i, v);
      all = _mm_and_pd(all, cmp(v, _mm_shuffle_pd(*last, v, 1)));
      *last = v;
    }
    return _mm_movemask_pd(all) == 3;
  };
  auto rises = [](__m128d a, __m128d b) { return _mm_cmpge_pd(a, b); };
  auto falls = [](__m128d a, __m128d b) { return _mm_cmple_pd(a, b); };
  {
    __m128d last = _mm_load1_pd(g);
    while (x + 7 <= m) {
      const bool kept = eight_keep_at(x, &last, rises);
      done = x + 8;
      if (!kept) break;
      x += 8;
    }
  }
#endif
  for (; done <= m && done <= x; ++done) g[done] = src[static_cast<std::size_t>(done) * stride];
  while (x <= m && g[x] >= g[x - 1]) {
    ++x;
    if (x == done && done <= m) {
      g[done] = src[static_cast<std::size_t>(done) * stride];
      ++done;
    }
  }
  const double top = g[x - 1];
  if (!(top <= DBL_MAX)) return -1;
  int peak = x - 1;
  while (peak > 0 && g[peak - 1] == top) --peak;
  // The fall, first over what is written.
  while (x < done && g[x] <= g[x - 1]) ++x;
  if (x < done) return -1;
#ifdef __SSE2__
  {
    __m128d last = _mm_load1_pd(g + x - 1);
    for (; x + 7 <= m; x += 8) {
      if (!eight_keep_at(x, &last, falls)) return -1;
    }
  }
#endif
  for (; x <= m; ++x) {
    g[x] = src[static_cast<std::size_t>(x) * stride];
    if (!(g[x] <= g[x - 1])) return -1;
  }
  if (!(g[m] >= 0.0)) return -1;
  return g[peak] == 0.0 ? 0 : lo + peak;
}

namespace {

// Each band of probabilities is sorted in buckets of equal width in the bits
// of its probabilities: the bit pattern of a positive double rises with its
// value, so the buckets come in the order of the values, and equal values
// share a bucket. A band has 2^(spread - 1) to 2^spread buckets per value
// it holds (at most 2^MOST_BUCKET_BITS), so that most buckets hold one value
// or none and one insertion pass sorts the band. How many buckets there are
// decides nothing: the falling sequence of probabilities, and hence every
// sum and the set of cells taken, is the same for any width.
constexpr int DEFAULT_SPREAD = 1;
// The number of cells a plane's region holds about (see
// grow_from_peaks_bounded) from which the growth by thresholds is the
// quicker: below it the bands' vectorised walks and sorts took less time,
// though more instructions (planes of 100 x 100 and 200 x 200), above it
// the thresholds' few steps per row (300 x 300 and up).
constexpr double THRESHOLDS_FROM = 1200.0;
constexpr int MOST_SPREAD = 3;
constexpr int MOST_BUCKET_BITS = 16;
// A bucket holding more values than this is sorted on its own.
constexpr int INSERTION_MOST = 24;
// The bits of one binary order of magnitude.
constexpr std::uint64_t OCTAVE = std::uint64_t{1} << 52;

// Sorts by falling probability, by insertion: the quickest way where each
// value has only a few values before it that are smaller.
//
// With SSE2 the first step of each insertion is taken without a branch, as
// the larger and the smaller of two values (positive, so which of two equal
// ones is taken does not matter): most values are in place or one step from
// it, and a branch on which of them would be guessed wrong often.
void insert_falling(double* e, int count) {
#ifdef __SSE2__
  if (count < 2) return;
  // e[i - 1] and e[i - 2] are kept in registers: `last`, and `before`
  // (+inf before there is one, so that no test stops the first step).
  // e[i - 1] is written only when e[i] has been taken in.
  __m128d last = _mm_load_sd(e);
  __m128d before = _mm_set_sd(HUGE_VAL);
  double* const end = e + count;
  for (double* p = e + 1; p < end; ++p) {
    const __m128d x = _mm_load_sd(p);
    const __m128d larger = _mm_max_sd(x, last);
    last = _mm_min_sd(x, last);
    _mm_store_sd(p - 1, larger);
    if (_mm_comilt_sd(before, larger)) {
      for (double* k = p - 1; k > e && k[-1] < k[0]; --k) std::swap(k[-1], k[0]);
      before = _mm_load_sd(p - 1);
    } else {
      before = larger;
    }
  }
  _mm_store_sd(end - 1, last);
#else
  for (int i = 1; i < count; ++i) {
    const double x = e[i];
    if (!(e[i - 1] < x)) continue;
    int k = i;
    do {
      e[k] = e[k - 1];
      --k;
    } while (k > 0 && e[k - 1] < x);
    e[k] = x;
  }
#endif
}

void sort_falling(double* e, int count) {
  if (count > INSERTION_MOST) {
    std::sort(e, e + count, [](double a, double b) { return a > b; });
    return;
  }
  insert_falling(e, count);
}

#ifdef __SSE2__
// The products a * f[0..7], written to out[0..7] from f[7] down when
// `down`; returns how many of them, in that order, reach the floor before
// the first that does not. Along a walk away from the peak column the
// products do not rise, so those that reach the floor come first, and
// counting them finds the first that does not. Each lane rounds its product
// as the scalar product does.
int eight_reached(const double* f, __m128d a, __m128d floor, bool down, double* out) {
  __m128d p[4];
  for (int i = 0; i < 4; ++i) p[i] = _mm_mul_pd(a, _mm_loadu_pd(f + 2 * i));
  if (down) {
    const __m128d q0 = _mm_shuffle_pd(p[3], p[3], 1), q1 = _mm_shuffle_pd(p[2], p[2], 1);
    const __m128d q2 = _mm_shuffle_pd(p[1], p[1], 1), q3 = _mm_shuffle_pd(p[0], p[0], 1);
    p[0] = q0;
    p[1] = q1;
    p[2] = q2;
    p[3] = q3;
  }
  // A lane that reaches is all ones: minus one as an integer.
  __m128i count = _mm_setzero_si128();
  for (int i = 0; i < 4; ++i) {
    _mm_storeu_pd(out + 2 * i, p[i]);
    count = _mm_sub_epi64(count, _mm_castpd_si128(_mm_cmpge_pd(p[i], floor)));
  }
  const __m128i high = _mm_unpackhi_epi64(count, count);
  return _mm_cvtsi128_si32(_mm_add_epi64(count, high));
}
#endif

// Adds each of keys[0..count - 1] to the count of its bucket; four at a
// time, which saves the loop's own instructions.
void count_keys(const std::uint32_t* keys, int count, int* counts) {
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    ++counts[keys[i]];
    ++counts[keys[i + 1]];
    ++counts[keys[i + 2]];
    ++counts[keys[i + 3]];
  }
  for (; i < count; ++i) ++counts[keys[i]];
}

// Writes each of values[0..count - 1] where its bucket's next place is,
// in order; four at a time.
void scatter_values(const double* values, const std::uint32_t* keys, int count, int* next, double* out) {
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    out[next[keys[i]]++] = values[i];
    out[next[keys[i + 1]]++] = values[i + 1];
    out[next[keys[i + 2]]++] = values[i + 2];
    out[next[keys[i + 3]]++] = values[i + 3];
  }
  for (; i < count; ++i) out[next[keys[i]]++] = values[i];
}

// Turns the counts of buckets 0..counted - 1 (a multiple of four) into
// where each bucket begins; returns whether no bucket holds more than
// INSERTION_MOST values.
bool bucket_starts(int* start, int counted) {
#ifdef __SSE2__
  __m128i base = _mm_setzero_si128(), over = _mm_setzero_si128();
  const __m128i most = _mm_set1_epi32(INSERTION_MOST);
  for (int b = 0; b < counted; b += 4) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + b));
    over = _mm_or_si128(over, _mm_cmpgt_epi32(c, most));
    __m128i s = _mm_add_epi32(c, _mm_slli_si128(c, 4));
    s = _mm_add_epi32(s, _mm_slli_si128(s, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(start + b), _mm_add_epi32(base, _mm_sub_epi32(s, c)));
    base = _mm_add_epi32(base, _mm_shuffle_epi32(s, 0xFF));
  }
  return _mm_movemask_epi8(over) == 0;
#else
  bool small = true;
  for (int b = 0, begin = 0; b < counted; ++b) {
    const int count = start[b];
    if (count > INSERTION_MOST) small = false;
    start[b] = begin;
    begin += count;
  }
  return small;
#endif
}

// The number of binary digits of x, or one more: the exponent frexp gives
// the rounded x, read from its bits (x >= 1 is a normal double in
// [2^(e - 1), 2^e), e its biased exponent less 1022).
int digits_at_least(std::uint64_t x) {
  if (x == 0) return 0;
  return static_cast<int>(probability_bits(static_cast<double>(x)) >> 52) - 1022;
}

}  // namespace

namespace {

// Beyond the peaks the walks read the factors only while the products reach
// a band's floor, which is positive, so they stop at the first +0 beyond the
// support: at most eight past it, as a walk reads eight at a time.
// The growth from the peaks m1 and m2 of the factors (see factor_peak), or
// none where either is -1.
// The sum of v[0..count - 1] in four running parts: an order of its own.
double band_sum(const double* v, int count) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    s0 = s0 + v[i];
    s1 = s1 + v[i + 1];
    s2 = s2 + v[i + 2];
    s3 = s3 + v[i + 3];
  }
  for (; i < count; ++i) s0 = s0 + v[i];
  return (s0 + s1) + (s2 + s3);
}

// With EVERY_SUM the growth's partial sums are formed one by one, in its
// order, as it adds the cells. Without, a band whose sum (in an order of
// its own) leaves the growth's sum surely below the level is taken whole
// without being sorted, and the band where the growth's sum may reach the
// level is sorted and searched by such sums: wherever they decide where the
// growth's sum first reaches the level, that is where it does, and the
// same cells follow; where they do not (a partial sum within rounding
// errors of the level), the growth with every sum decides.
template <bool EVERY_SUM>
bool grow_from_peaks(PointFactors* factors, int j, double level, GrowthScratch* growth, int spread, int m1, int m2) {
  assert(spread >= 0 && spread <= MOST_SPREAD);
  const int n1 = factors->n1, n2 = factors->n2, lattice = (n1 + 1) * (n2 + 1);
  const double* f1 = growth->point1.data();
  const double* f2 = growth->point2.data();
  growth->local_runs.clear();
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
  if (growth->ordered_left.size() < static_cast<std::size_t>(n1) + 1) {
    growth->ordered_left.resize(static_cast<std::size_t>(n1) + 1);
    growth->ordered_right.resize(static_cast<std::size_t>(n1) + 1);
  }
  // A walk writes up to eight products at a time, of cells not collected
  // yet, so no further than the lattice's size.
  if (growth->ordered_values.size() < static_cast<std::size_t>(lattice)) {
    growth->ordered_values.resize(lattice);
    growth->ordered_sorted.resize(lattice);
    growth->ordered_keys.resize(lattice);
  }
  if (growth->ordered_start.size() < (std::size_t{1} << MOST_BUCKET_BITS))
    growth->ordered_start.resize(std::size_t{1} << MOST_BUCKET_BITS);
  int* const left = growth->ordered_left.data();    // next column to look at below the peak column
  int* const right = growth->ordered_right.data();  // and above it
  double* const values = growth->ordered_values.data();
  double* const sorted = growth->ordered_sorted.data();
  std::uint32_t* const keys = growth->ordered_keys.data();  // the bucket of each value
  int* const start = growth->ordered_start.data();
  int first_row = m1, last_row = m1;  // the rows that reached a band so far
  left[m1] = m2;
  right[m1] = m2 + 1;
  // The first band reaches down to where a bell-shaped plane of two
  // dimensions holds about the level (the mass above t * top is about
  // 1 - t), the later ones one binary order each. Where the bands end
  // decides nothing either.
  double reach = 2.0 * (1.0 - level);
  if (!(reach > 0.0 && reach < 0.5)) reach = 0.5;
  std::uint64_t ceiling = probability_bits(top) + 1;  // the band's bits lie below it
  std::uint64_t floor_bits = std::max<std::uint64_t>(1, probability_bits(top * reach));
  // The growth's sum with EVERY_SUM; without, a sum of the `counted`
  // largest probabilities in an order of its own.
  double local_sum = 0.0, estimate = 0.0;
  int counted = 0;
  bool seeded = false;
  for (;;) {
    const double floor = probability_of_bits(floor_bits);
    // The cells of row x1 from column x2 down, or up, while they reach the
    // band; returns where it stopped.
    double* out = values;
    auto walk_down = [&](int x1, int x2) {
      const double a = f1[x1];
#ifdef __SSE2__
      const __m128d va = _mm_set1_pd(a), vf = _mm_set1_pd(floor);
      while (x2 >= 7) {
        const int reached = eight_reached(f2 + x2 - 7, va, vf, true, out);
        out += reached;
        x2 -= reached;
        if (reached < 8) return x2;
      }
#endif
      for (; x2 >= 0; --x2) {
        const double p = a * f2[x2];
        if (!(p >= floor)) break;
        *out++ = p;
      }
      return x2;
    };
    auto walk_up = [&](int x1, int x2) {
      const double a = f1[x1];
#ifdef __SSE2__
      const __m128d va = _mm_set1_pd(a), vf = _mm_set1_pd(floor);
      while (x2 + 7 <= n2) {
        const int reached = eight_reached(f2 + x2, va, vf, false, out);
        out += reached;
        x2 += reached;
        if (reached < 8) return x2;
      }
#endif
      for (; x2 <= n2; ++x2) {
        const double p = a * f2[x2];
        if (!(p >= floor)) break;
        *out++ = p;
      }
      return x2;
    };
    auto collect_row = [&](int x1) {
      left[x1] = walk_down(x1, left[x1]);
      right[x1] = walk_up(x1, right[x1]);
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
    const int total = static_cast<int>(out - values);
    // Without EVERY_SUM: a band that leaves the growth's sum surely below
    // the level is taken whole, unsorted.
    bool whole = total == 0;
    if (!EVERY_SUM && !whole) {
      // Far above the subnormal range the roundings of the bounds are
      // relative ones.
      if (!(level >= 0x1p-1000)) return grow_from_peaks<true>(factors, j, level, growth, spread, m1, m2);
      const double with_band = estimate + band_sum(values, total);
      if (surely_below(with_band, counted + total, level)) {
        estimate = with_band;
        counted += total;
        whole = true;
      }
    }
    if (!whole) {
      // Every value of the band has its bits in floor_bits .. ceiling - 1:
      // the cells below the band before it were left out of it. Bucket b
      // holds the bits ceiling - 1 - (b << shift) down, so the buckets fall.
      const int bucket_bits = std::min(MOST_BUCKET_BITS, digits_at_least(static_cast<std::uint64_t>(total)) + spread - 1);
      const int shift = std::max(0, digits_at_least(ceiling - floor_bits - 1) - bucket_bits);
      const int buckets = static_cast<int>((ceiling - floor_bits - 1) >> shift) + 1;
      assert(buckets <= (1 << bucket_bits));
      const std::uint64_t below = ceiling - 1;
      for (int i = 0; i < total; ++i) keys[i] = static_cast<std::uint32_t>((below - probability_bits(values[i])) >> shift);
      const int counted_buckets = (buckets + 3) & ~3;  // whole groups of four
      std::fill(start, start + counted_buckets, 0);
      count_keys(keys, total, start);
      const bool small = bucket_starts(start, counted_buckets);
      // Then start[b] is where bucket b ends.
      scatter_values(values, keys, total, start, sorted);
      // One insertion pass over the band moves a value only within its
      // bucket, as every value of the buckets before it is larger.
      if (small) {
        insert_falling(sorted, total);
      } else {
        for (int b = 0, from = 0; b < buckets; from = start[b++]) sort_falling(&sorted[from], start[b] - from);
      }
      // taken: how many of the band the growth takes; reached: whether its
      // sum reaches the level with them.
      int taken = 0;
      bool reached = false;
      if (EVERY_SUM) {
        // The seed, then the next largest while the sum is below the level,
        // as the growth adds them.
        if (!seeded) {
          local_sum = sorted[0];
          taken = 1;
          seeded = true;
        }
        // The partial sums do not fall, so where the fourth of four is below
        // the level, so are the others.
        while (taken + 4 <= total) {
          const double s1 = local_sum + sorted[taken];
          const double s2 = s1 + sorted[taken + 1];
          const double s3 = s2 + sorted[taken + 2];
          const double s4 = s3 + sorted[taken + 3];
          if (!(s4 < level)) break;
          local_sum = s4;
          taken += 4;
        }
        while (local_sum < level && taken < total) {
          local_sum = local_sum + sorted[taken];
          ++taken;
        }
        reached = !(local_sum < level);
      } else {
        const BandReach reach = reach_in_band(sorted, total, counted, level, &estimate, &taken);
        if (reach == BandReach::UNDECIDED) return grow_from_peaks<true>(factors, j, level, growth, spread, m1, m2);
        reached = reach == BandReach::REACHED;
        counted += taken;
      }
      if (reached) {
        // A cell left out with the last probability taken: the order among
        // equals decides, which only the frontier knows. Cells of later
        // bands are smaller.
        const double last = sorted[taken - 1];
        if (taken < total && sorted[taken] == last) return false;
        // Taken are exactly the cells of probability `last` or more: those
        // of a row form an interval within the row's collected cells, since
        // the row rises to the peak column and falls from it.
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
    if (floor_bits == 1) break;
    ceiling = floor_bits;
    floor_bits = floor_bits > OCTAVE ? floor_bits - OCTAVE : 1;
  }
  // Every cell of positive probability is in, short of the level: left to
  // the frontier.
  return false;
}

// Writes from[x * stride] to to[x] at x = 0 and for x within eight of
// lo..hi but outside it.
void gather_margins(const double* from, std::size_t stride, int n, int lo, int hi, double* to) {
  to[0] = from[0];
  if (lo > hi) return;
  for (int x = std::max(0, lo - 8); x < lo; ++x) to[x] = from[static_cast<std::size_t>(x) * stride];
  for (int x = hi + 1; x <= std::min(n, hi + 8); ++x) to[x] = from[static_cast<std::size_t>(x) * stride];
}

// The growth by bands where the region is small, by thresholds where it is
// large (each with the growth with every sum where its bounds leave the
// answer open); factors +0 outside `support`. Both give the same answer.
bool grow_from_peaks_bounded(PointFactors* factors, int j, double level, GrowthScratch* growth, int spread, int m1,
                             int m2, const FactorSupport& support, GrowthForm form) {
  growth->local_runs.clear();
  if (m1 < 0 || m2 < 0) return false;
  if (form == GrowthForm::CHOSEN) {
    // A binomial factor's largest is about 1 / (sqrt(2 pi) sigma), so a
    // bell-shaped plane holds about -log(1 - level) / top cells of
    // probability down to where it reaches the level.
    // The logarithm is taken once for a run's level.
    static thread_local double last_level = 0.0, last_log = 0.0;
    if (!(level == last_level)) {
      last_level = level;
      last_log = level > 0.0 && level < 1.0 ? -std::log1p(-level) : HUGE_VAL;
    }
    const double top = growth->point1[m1] * growth->point2[m2];
    const bool small = !(top > 0.0 && last_log < HUGE_VAL) || last_log < THRESHOLDS_FROM * top;
    form = small ? GrowthForm::BANDS : GrowthForm::THRESHOLDS;
  }
  if (form == GrowthForm::BANDS) return grow_from_peaks<false>(factors, j, level, growth, spread, m1, m2);
  switch (grow_by_thresholds(factors, j, level, growth, m1, m2, support.lo1, support.hi1, support.lo2, support.hi2)) {
    case ThresholdGrowth::TAKEN:
      return true;
    case ThresholdGrowth::DECLINED:
      return false;
    case ThresholdGrowth::UNDECIDED:
      break;
  }
  return grow_from_peaks<true>(factors, j, level, growth, spread, m1, m2);
}

}  // namespace

bool grow_in_order(PointFactors* factors, int j, double level, GrowthScratch* growth) {
  return grow_in_order(factors, j, level, growth, DEFAULT_SPREAD);
}

bool grow_in_order(PointFactors* factors, int j, double level, GrowthScratch* growth, int spread, GrowthForm form) {
  const int m1 = factor_peak(growth->point1.data(), factors->n1);
  const int m2 = factor_peak(growth->point2.data(), factors->n2);
  return grow_from_peaks_bounded(factors, j, level, growth, spread, m1, m2, FactorSupport{0, factors->n1, 0, factors->n2},
                                 form);
}

bool grow_in_order_summing_each(PointFactors* factors, int j, double level, GrowthScratch* growth, int spread) {
  const int m1 = factor_peak(growth->point1.data(), factors->n1);
  const int m2 = factor_peak(growth->point2.data(), factors->n2);
  return grow_from_peaks<true>(factors, j, level, growth, spread, m1, m2);
}

bool grow_in_order_from_tables(PointFactors* factors, int j, double level, GrowthScratch* growth, GrowthForm form) {
  const FactorSupport& support = factors->support[j];
  const std::size_t planes = factors->planes;
  const double* from1 = &factors->factor1[j];
  const double* from2 = &factors->factor2[j];
  double* to1 = growth->point1.data();
  double* to2 = growth->point2.data();
  growth->local_runs.clear();
  const int m1 = gather_factor_peak(from1, planes, support.lo1, support.hi1, to1);
  if (m1 < 0) return false;
  const int m2 = gather_factor_peak(from2, planes, support.lo2, support.hi2, to2);
  if (m2 < 0) return false;
  gather_margins(from1, planes, factors->n1, support.lo1, support.hi1, to1);
  gather_margins(from2, planes, factors->n2, support.lo2, support.hi2, to2);
  return grow_from_peaks_bounded(factors, j, level, growth, DEFAULT_SPREAD, m1, m2, support, form);
}

}  // namespace diffci
