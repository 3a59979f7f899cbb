#include "region/threshold_growth.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "region/bounded_sums.h"
#include "region/point_factors.h"
#include "region/probability_bits.h"
#include "region/workspace.h"

namespace diffci {

namespace {

// A band of at most this many probabilities is sorted and searched; a
// wider one is split first. Where the bands end decides nothing.
constexpr int BAND_MOST = 32;
// The first threshold, as a multiple of the one a bell-shaped plane would
// reach the level at (see below).
constexpr double GUESS_ABOVE = 1.1;
// The bits of a quarter of a binary order of magnitude: the most a
// threshold moves at a time once it is near the level's.
constexpr std::uint64_t STEP = std::uint64_t{1} << 50;
// The smallest threshold the bounds are used at: products at or above it
// are normal doubles, rounded with a relative error of at most u = 2^-53.
constexpr double LEAST_THRESHOLD = 0x1p-1000;

// The cells of probability t or more: the rows first..last, row x1 the
// columns lo[x1]..hi[x1] (each row holds its peak column).
struct Cells {
  int first, last;
  int* lo;
  int* hi;
  double estimate;  // of the sum of their probabilities, see below
  long long count;
};

// Along a walk away from the peak column a row's products a * f[x] do not
// rise (the factors fall and rounding is monotone), so the cells that reach
// t come first. From `good`, which reaches, the last that does before or at
// `end`: a few steps, then doubling steps and bisection.
int last_reaching(const double* f, double a, double t, int good, int end, int dir) {
  for (int k = 0; k < 2; ++k) {
    if (good == end || !(a * f[good + dir] >= t)) return good;
    good += dir;
  }
  int bad = end + dir, step = 2;
  while (good != end) {
    const int probe = dir > 0 ? std::min(end, good + step) : std::max(end, good - step);
    if (!(a * f[probe] >= t)) {
      bad = probe;
      break;
    }
    good = probe;
    step *= 2;
  }
  while (bad - good > 1 || good - bad > 1) {
    const int mid = good + (bad - good) / 2;
    if (a * f[mid] >= t) {
      good = mid;
    } else {
      bad = mid;
    }
  }
  return good;
}

}  // namespace

// The estimate of the sum of a set of cells is formed from the sums of the
// second factors: the prefix sums L(x) = f2[x] + ... + f2[m2 - 1] and
// R(x) = f2[m2] + ... + f2[x], each added in that order from the peak
// column out. A row's cells lo..hi are estimated by a * (L(lo) + R(hi)),
// the rows added in order. The rounded sum L + R of at most n2 + 1 factors
// is within gamma_(n2) of its exact value, the product adds one rounding
// and the sum of at most n1 + 1 rows gamma_(n1): E = sum of a f2 (1 + t_c)
// with |t_c| <= gamma_(n1 + n2 + 1). Each probability is a f2 (1 + d_c)
// with |d_c| <= u, the products being normal, so E lies within
// gamma_(n1 + n2 + 2) of S, the exact sum of the probabilities; the values
// added to E one by one after it add as many to the index. So E with its
// k added values stands where a sum of N + k + n1 + n2 + 3 values would in
// the bounds above (N the cells E covers), and every count handed to them
// carries UNCERTAIN = n1 + n2 + 4 more.
//
// A threshold whose estimate leaves the growth's sum surely below the level
// has all its cells taken by the growth. Between such a threshold and one
// where it is not, the next is halfway (by their bits, at most STEP from
// the lower), until the cells between hold at most BAND_MOST
// probabilities, or the two thresholds are neighbours; those are sorted
// and searched as the growth adds them, from the estimate of the cells
// above: where the bounds decide at which value the sum first reaches the
// level, that is where it does, and the cells taken are exactly those of
// that probability or more (see grow_in_order). Where they do not decide,
// or the threshold falls too low, UNDECIDED.
ThresholdGrowth grow_by_thresholds(PointFactors* factors, int j, double level, GrowthScratch* growth, int m1, int m2,
                                   int lo1, int hi1, int lo2, int hi2) {
  const int n1 = factors->n1, n2 = factors->n2;
  const double* f1 = growth->point1.data();
  const double* f2 = growth->point2.data();
  growth->local_runs.clear();
  const double top1 = f1[m1], top2 = f2[m2];
  factors->top1[j] = top1;
  factors->top2[j] = top2;
  factors->peak1[j] = m1;
  factors->peak2[j] = m2;
  const double top = top1 * top2;
  if (!(top > 0.0)) return ThresholdGrowth::TAKEN;
  if (!(level >= LEAST_THRESHOLD)) return ThresholdGrowth::UNDECIDED;
  for (int s = 0; s < 2; ++s) {
    if (growth->threshold_lo[s].size() < static_cast<std::size_t>(n1) + 1) {
      growth->threshold_lo[s].resize(static_cast<std::size_t>(n1) + 1);
      growth->threshold_hi[s].resize(static_cast<std::size_t>(n1) + 1);
    }
  }
  if (growth->threshold_prefix.size() < static_cast<std::size_t>(n2) + 1) growth->threshold_prefix.resize(n2 + 1);
  if (growth->threshold_band.size() < static_cast<std::size_t>(n1 + 1) * (n2 + 1))
    growth->threshold_band.resize(static_cast<std::size_t>(n1 + 1) * (n2 + 1));
  double* const prefix = growth->threshold_prefix.data();
  double* const values = growth->threshold_band.data();
  // prefix[x] is L(x) below the peak column and R(x) from it, formed for
  // low..high so far; L(m2) = 0 is apart.
  int low = m2, high = m2;
  prefix[m2] = f2[m2];
  auto extend_prefix = [&](int lo, int hi) {
    for (; high < hi; ++high) prefix[high + 1] = prefix[high] + f2[high + 1];
    if (lo < m2 && low == m2) prefix[--low] = f2[m2 - 1];
    for (; low > lo; --low) prefix[low - 1] = prefix[low] + f2[low - 1];
  };
  auto row_estimate = [&](double a, int lo, int hi) { return a * ((lo < m2 ? prefix[lo] : 0.0) + prefix[hi]); };
  const double uncertain = static_cast<double>(n1) + static_cast<double>(n2) + 4.0;
  const int first_row = std::max(0, lo1), last_row = std::min(n1, hi1);
  const int first_col = std::max(0, lo2), last_col = std::min(n2, hi2);

  // The cells of `from` widened to threshold t (at most from's). Row m1 is
  // the widest: its a = top1 is the largest first factor. From there out
  // the first factors do not rise, so each row's cells lie within those of
  // the row before it, and hold those it held at from's threshold: a row
  // is found from either bound by steps, the rows together in about as
  // many steps as they have rows and as their cells widen.
  auto widen = [&](const Cells& from, double t, Cells* to) {
    to->estimate = 0.0;
    to->count = 0;
    to->first = m1;
    to->last = m1 - 1;
    if (!(top1 * top2 >= t)) return;
    const bool had_any = from.first <= from.last;
    const int peak_lo = last_reaching(f2, top1, t, had_any ? from.lo[m1] : m2, first_col, -1);
    const int peak_hi = last_reaching(f2, top1, t, had_any ? from.hi[m1] : m2, last_col, 1);
    extend_prefix(peak_lo, peak_hi);
    int* const lo_of = to->lo;
    int* const hi_of = to->hi;
    lo_of[m1] = peak_lo;
    hi_of[m1] = peak_hi;
    double estimate = row_estimate(top1, peak_lo, peak_hi);
    long long count = peak_hi - peak_lo + 1;
    // One row of the walk out: false where it does not reach t.
    int cap_lo, cap_hi;
    auto row = [&](int x1) {
      const double a = f1[x1];
      if (!(a * top2 >= t)) return false;
      int lo, hi;
      if (x1 >= from.first && x1 <= from.last) {
        lo = from.lo[x1];
        hi = from.hi[x1];
        while (hi < cap_hi && a * f2[hi + 1] >= t) ++hi;
        while (lo > cap_lo && a * f2[lo - 1] >= t) --lo;
      } else {
        lo = cap_lo;
        hi = cap_hi;
        while (hi > m2 && !(a * f2[hi] >= t)) --hi;
        while (lo < m2 && !(a * f2[lo] >= t)) ++lo;
      }
      lo_of[x1] = cap_lo = lo;
      hi_of[x1] = cap_hi = hi;
      estimate = estimate + row_estimate(a, lo, hi);
      count += hi - lo + 1;
      return true;
    };
    cap_lo = peak_lo;
    cap_hi = peak_hi;
    int x1 = m1 - 1;
    while (x1 >= first_row && row(x1)) --x1;
    to->first = x1 + 1;
    cap_lo = peak_lo;
    cap_hi = peak_hi;
    x1 = m1 + 1;
    while (x1 <= last_row && row(x1)) ++x1;
    to->last = x1 - 1;
    to->estimate = estimate;
    to->count = count;
  };

  Cells held{m1, m1 - 1, growth->threshold_lo[0].data(), growth->threshold_hi[0].data(), 0.0, 0};
  Cells next{m1, m1 - 1, growth->threshold_lo[1].data(), growth->threshold_hi[1].data(), 0.0, 0};
  // held: the cells of bits held_bits or more, all taken by the growth.
  std::uint64_t held_bits = probability_bits(top) + 1, open_bits = 0;
  // The first threshold where a bell-shaped plane of two dimensions holds
  // about the level, then STEP at a time until one is not surely below;
  // open_bits > 0 is such a threshold. Where the thresholds lie decides
  // nothing, only the time.
  double reach = 2.0 * (1.0 - level);
  if (!(reach > 0.0 && reach < 0.5)) reach = 0.5;
  std::uint64_t t_bits = std::max<std::uint64_t>(1, probability_bits(top * reach));
  // Better: in a bell-shaped plane (of mass about 1, as a point's plane
  // is) the mass below t * top is about t, so the growth reaches the level
  // near t = (1 - level) top: first just above that.
  if (level > 0.5 && level < 1.0) t_bits = std::max<std::uint64_t>(1, probability_bits(top * ((1.0 - level) * GUESS_ABOVE)));
  const std::uint64_t least_bits = probability_bits(LEAST_THRESHOLD);
  // Then where the estimate would reach the level, t_star: interpolated
  // between the held threshold and the open one (the sum of the cells
  // down to t falls about linearly with t), or before there is an open
  // one, from the mass model; and how many cells lie about it, from those
  // counted so far (their number grows about linearly with log t). The
  // next threshold is a few cells below t_star, where the cells between
  // it and the held one are few enough to sort, or else a few cells above
  // it, to hold those first. Where that falls outside, halfway, or STEP on.
  double open_estimate = 0.0;
  long long open_count = 0;
  auto next_threshold = [&]() {
    const std::uint64_t fallback = open_bits != 0 ? open_bits + std::min((held_bits - open_bits) / 2, STEP)
                                                  : (held_bits > STEP ? held_bits - STEP : 1);
    const double t_held = held_bits > probability_bits(top) ? top : probability_of_bits(held_bits);
    double t_star = 0.0, density = 0.0;
    if (open_bits != 0) {
      const double t_open = probability_of_bits(open_bits), gain = open_estimate - held.estimate;
      if (!(gain > 0.0)) return fallback;
      t_star = t_held - (level - held.estimate) / gain * (t_held - t_open);
      density = static_cast<double>(open_count - held.count) / std::log(t_held / t_open);
    } else {
      const double rest = 1.0 - held.estimate;
      if (!(level < 1.0 && rest > 1.0 - level && held.count > 0 && t_held < top)) return fallback;
      t_star = t_held * ((1.0 - level) / rest);
      density = static_cast<double>(held.count) / std::log(top / t_held);
    }
    const double spread = std::min(0.25, std::max(0x1p-30, 0.15 * BAND_MOST / density));
    const double below = t_star * (1.0 - spread);
    const double t = density * std::log(t_held / below) <= 0.7 * BAND_MOST ? below : t_star * (1.0 + spread);
    if (!(t > 0.0 && t < t_held)) return fallback;
    const std::uint64_t bits = probability_bits(t);
    return bits > open_bits && bits < held_bits ? bits : fallback;
  };
  for (;;) {
    if (t_bits < least_bits) return ThresholdGrowth::UNDECIDED;
    const double t = probability_of_bits(t_bits);
    widen(held, t, &next);
    if (!(next.estimate <= DBL_MAX)) return ThresholdGrowth::UNDECIDED;
    const bool below = surely_below(next.estimate, static_cast<double>(next.count) + uncertain, level);
    if (!below && next.count - held.count > BAND_MOST && held_bits - t_bits > 1) {
      open_bits = t_bits;
      open_estimate = next.estimate;
      open_count = next.count;
      t_bits = next_threshold();
      continue;
    }
    if (!below) {
      // The band's probabilities, falling.
      int total = 0;
      for (int x1 = next.first; x1 <= next.last; ++x1) {
        const double a = f1[x1];
        const bool had = x1 >= held.first && x1 <= held.last;
        const int lo = next.lo[x1], hi = next.hi[x1];
        const int inner_lo = had ? held.lo[x1] : m2 + 1, inner_hi = had ? held.hi[x1] : m2;
        for (int x2 = lo; x2 < inner_lo && x2 <= hi; ++x2) values[total++] = a * f2[x2];
        for (int x2 = std::max(inner_hi + 1, lo); x2 <= hi; ++x2) values[total++] = a * f2[x2];
      }
      std::sort(values, values + total, std::greater<double>());
      double estimate = held.estimate;
      const double counted = static_cast<double>(held.count) + uncertain;
      int taken = 0;
      const BandReach reach = reach_in_band(values, total, counted, level, &estimate, &taken);
      if (reach == BandReach::UNDECIDED) return ThresholdGrowth::UNDECIDED;
      const bool reached = reach == BandReach::REACHED;
      if (reached) {
        // A cell left out with the last probability taken: the order among
        // equals decides, which only the frontier knows. Every other cell
        // is above the band or below it.
        const double last = values[taken - 1];
        if (taken < total && values[taken] == last) return ThresholdGrowth::DECLINED;
        for (int x1 = next.first; x1 <= next.last; ++x1) {
          const double a = f1[x1];
          int lo = next.lo[x1], hi = next.hi[x1];
          while (lo <= hi && !(a * f2[lo] >= last)) ++lo;
          while (hi > lo && !(a * f2[hi] >= last)) --hi;
          if (lo <= hi) growth->local_runs.push_back(CellRun{x1, lo, hi});
        }
        return ThresholdGrowth::TAKEN;
      }
      // The whole band is taken, and its sum in order bounds the growth's.
      next.estimate = estimate;
      open_bits = 0;
    }
    std::swap(held, next);
    held_bits = t_bits;
    t_bits = next_threshold();
  }
}

}  // namespace diffci
