#include "region/band_growth.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "region/band_sort.h"
#include "region/bounded_sums.h"
#include "region/point_factors.h"
#include "region/probability_bits.h"
#include "region/workspace.h"

namespace diffci {

namespace {

// The bits of one binary order of magnitude.
constexpr std::uint64_t OCTAVE = std::uint64_t{1} << 52;
// Where the bands end (see grow_in_bands): a plane both of whose largest
// factors are at most SPREAD_TOP counts as bell-shaped in two dimensions;
// its first band reaches down to NEAR_REACH (1 - level) top, the next
// one FIRST_NARROW bits further and each later one NEXT_NARROW. Of the
// values tried these took the fewest instructions on the designs from
// 50 x 50 to 200 x 200 (alpha 0.01 to 0.1) and 50 x 1000; at 100 x 100
// they took less time too.
constexpr double SPREAD_TOP = 0.25;
constexpr double NEAR_REACH = 1.2;
constexpr std::uint64_t FIRST_NARROW = OCTAVE * 3 / 10;
constexpr std::uint64_t NEXT_NARROW = OCTAVE / 2;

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
bool grow_in_bands(PointFactors* factors, int j, double level, GrowthScratch* growth, int spread, int m1, int m2) {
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
  // Where both arms spread over several cells, the plane is bell-shaped in
  // two dimensions and holds about 1 - t of its mass above t * top, so the
  // growth reaches the level near t = 1 - level: the first band reaches
  // down to a little above that and the next ones are narrow, so that the
  // band sorted is small. Elsewhere the plane is nearly one of one
  // dimension, where the level lies higher: the first band reaches down to
  // 2 (1 - level) top and each next one a binary order. Where the bands
  // end decides nothing either.
  const bool spread_out = top1 <= SPREAD_TOP && top2 <= SPREAD_TOP;
  bool first_band = true;
  double reach = (spread_out ? NEAR_REACH : 2.0) * (1.0 - level);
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
      if (!(level >= 0x1p-1000)) return grow_in_bands<true>(factors, j, level, growth, spread, m1, m2);
      const double with_band = estimate + band_sum(values, total);
      if (surely_below(with_band, counted + total, level)) {
        estimate = with_band;
        counted += total;
        whole = true;
      }
    }
    if (!whole) {
      // Every value of the band has its bits in floor_bits .. ceiling - 1:
      // the cells below the band before it were left out of it.
      sort_band(values, total, ceiling, floor_bits, spread, keys, start, sorted);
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
        if (reach == BandReach::UNDECIDED) return grow_in_bands<true>(factors, j, level, growth, spread, m1, m2);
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
    const std::uint64_t width = !spread_out ? OCTAVE : first_band ? FIRST_NARROW : NEXT_NARROW;
    first_band = false;
    floor_bits = floor_bits > width ? floor_bits - width : 1;
  }
  // Every cell of positive probability is in, short of the level: left to
  // the frontier.
  return false;
}

}  // namespace

bool grow_by_bands(PointFactors* factors, int j, double level, GrowthScratch* growth, int spread, int m1, int m2) {
  return grow_in_bands<false>(factors, j, level, growth, spread, m1, m2);
}

bool grow_by_bands_summing_each(PointFactors* factors, int j, double level, GrowthScratch* growth, int spread, int m1,
                                int m2) {
  return grow_in_bands<true>(factors, j, level, growth, spread, m1, m2);
}

}  // namespace diffci
