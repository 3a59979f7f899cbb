#include "region/ordered_growth.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "region/band_growth.h"
#include "region/factor_peaks.h"
#include "region/point_factors.h"
#include "region/threshold_growth.h"
#include "region/workspace.h"

namespace diffci {

namespace {

// The buckets per value the bands are sorted in: 2^(DEFAULT_SPREAD - 1) to
// 2^DEFAULT_SPREAD (see sort_band), the number that suits most designs.
constexpr int DEFAULT_SPREAD = 1;
// The number of cells a plane's region holds about (see
// grow_from_peaks_bounded) from which the growth by thresholds is the
// quicker: below it the bands' vectorised walks and sorts took less time,
// though more instructions (planes of 100 x 100 and 200 x 200), above it
// the thresholds' few steps per row (300 x 300 and up).
constexpr double THRESHOLDS_FROM = 1200.0;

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
  if (form == GrowthForm::BANDS) return grow_by_bands(factors, j, level, growth, spread, m1, m2);
  switch (grow_by_thresholds(factors, j, level, growth, m1, m2, support.lo1, support.hi1, support.lo2, support.hi2)) {
    case ThresholdGrowth::TAKEN:
      return true;
    case ThresholdGrowth::DECLINED:
      return false;
    case ThresholdGrowth::UNDECIDED:
      break;
  }
  return grow_by_bands_summing_each(factors, j, level, growth, spread, m1, m2);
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
  return grow_by_bands_summing_each(factors, j, level, growth, spread, m1, m2);
}

bool grow_in_order_from_tables(PointFactors* factors, int j, double level, GrowthScratch* growth, GrowthForm form) {
  const FactorSupport& support = factors->support[j];
  const std::size_t planes = factors->planes;
  const double* from1 = &factors->factor1[j];
  const double* from2 = &factors->factor2[j];
  double* to1 = growth->point1.data();
  double* to2 = growth->point2.data();
  growth->local_runs.clear();
  // The factors within the supports from the points' own rows, which hold
  // the table's values there.
  const int m1 = copy_factor_peak(factors->row1(j), support.lo1, support.hi1, to1);
  if (m1 < 0) return false;
  const int m2 = copy_factor_peak(factors->row2(j), support.lo2, support.hi2, to2);
  if (m2 < 0) return false;
  gather_margins(from1, planes, factors->n1, support.lo1, support.hi1, to1);
  gather_margins(from2, planes, factors->n2, support.lo2, support.hi2, to2);
  return grow_from_peaks_bounded(factors, j, level, growth, DEFAULT_SPREAD, m1, m2, support, form);
}

}  // namespace diffci
