#include "region/point_factors.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "kernel/binomial_lanes.h"
#include "kernel/factutil.h"
#include "region/grid.h"

namespace diffci {

PointFactors::PointFactors(int n1_, int n2_) : n1(n1_), n2(n2_) {
  binomial_coefficients(n1, &choose1);
  binomial_coefficients(n2, &choose2);
}

bool PointFactors::reserve(int count) {
  assert(count <= MAX_POINT_COUNT);
  if (count <= planes) return false;
  // Room for a few more than asked: the certified method adds points two
  // at a time, and every new layout drops what the tables held.
  planes = planes == 0 ? count : std::min(MAX_POINT_COUNT, std::max(count, planes + 16));
  top1.assign(planes, 0.0);
  top2.assign(planes, 0.0);
  peak1.assign(planes, -1);
  peak2.assign(planes, -1);
  factor1.assign(static_cast<std::size_t>(n1 + 1) * planes + FACTOR_PADDING, 0.0);
  factor2.assign(static_cast<std::size_t>(n2 + 1) * planes + FACTOR_PADDING, 0.0);
  alone1.assign(static_cast<std::size_t>(n1 + 1) * planes, 0.0);
  alone2.assign(static_cast<std::size_t>(n2 + 1) * planes, 0.0);
  support.assign(planes, FactorSupport{0, -1, 0, -1});
  written.assign(planes, FactorSupport{0, -1, 0, -1});
  held_p1.clear();
  held_p2.clear();
  return true;
}

namespace {

// The x in 0..n with f[x * stride] * other > cutoff, ascending; when
// peak >= 0 the factors fall away from f[peak] both ways, and so do the
// bounds.
void passing(const double* f, int stride, int n, int peak, double other, double cutoff, std::vector<int>* out) {
  auto passes = [&](int x) { return f[static_cast<std::size_t>(x) * stride] * other > cutoff; };
  if (peak < 0) {
    for (int x = 0; x <= n; ++x)
      if (passes(x)) out->push_back(x);
    return;
  }
  if (!passes(peak)) return;
  int lo = peak, hi = peak;
  while (lo > 0 && passes(lo - 1)) --lo;
  while (hi < n && passes(hi + 1)) ++hi;
  for (int x = lo; x <= hi; ++x) out->push_back(x);
}

// binomial_support's range, narrowed at p = +0 and p = 1, where it is the
// whole row: there p^x (x >= 1), or q^(n - x) with q = 1 - p = +0
// (x <= n - 1), is +0, and the factor is +0 times positive values, +0;
// only x = 0, or x = n, is left.
void factor_support(int n, double p, const ScaledDouble* choose, int* lo, int* hi) {
  if (p == 0.0 && !std::signbit(p)) {
    *lo = *hi = 0;
  } else if (p == 1.0) {
    *lo = *hi = n;
  } else {
    binomial_support(n, p, choose, lo, hi);
  }
}

}  // namespace

// A factor is C(n, x) p^x q^(n - x), as binomial_row_within forms it from
// the correctly rounded powers; outside the range factor_support gives it
// is +0 whatever the powers are, so only the factors inside it are
// computed. The rows of four points at a time go side by side, as the
// tables hold them; a correctly rounded power depends on the bits of its
// base alone, so the factors are those of each point on its own. Each
// factor within the support is stored a second time, in its point's row
// (the same value: no second computation).
void PointFactors::fill(const ConstraintPoints& points, int from, int last) {
  for (int j = from; j <= last; ++j) {
    FactorSupport& s = support[j];
    factor_support(n1, points.p1[j], choose1.data(), &s.lo1, &s.hi1);
    factor_support(n2, points.p2[j], choose2.data(), &s.lo2, &s.hi2);
  }
  for (int j = from; j <= last; j += BINOMIAL_LANES) {
    const int lanes = std::min(BINOMIAL_LANES, last - j + 1);
    int lo1[BINOMIAL_LANES], hi1[BINOMIAL_LANES], lo2[BINOMIAL_LANES], hi2[BINOMIAL_LANES];
    int was_lo1[BINOMIAL_LANES], was_hi1[BINOMIAL_LANES], was_lo2[BINOMIAL_LANES], was_hi2[BINOMIAL_LANES];
    for (int l = 0; l < lanes; ++l) {
      const FactorSupport& s = support[j + l];
      lo1[l] = s.lo1;
      hi1[l] = s.hi1;
      lo2[l] = s.lo2;
      hi2[l] = s.hi2;
      const FactorSupport& w = written[j + l];
      was_lo1[l] = w.lo1;
      was_hi1[l] = w.hi1;
      was_lo2[l] = w.lo2;
      was_hi2[l] = w.hi2;
      written[j + l] = s;
    }
    // Outside its support a factor is +0, which the tables already hold
    // outside the support of the plane's earlier point.
    binomial_rows_over_lanes(n1, lanes, &points.p1[j], lo1, hi1, was_lo1, was_hi1, choose1.data(), &factor1[j], planes,
                             &alone1[static_cast<std::size_t>(j) * (n1 + 1)], n1 + 1, &lane_scratch);
    binomial_rows_over_lanes(n2, lanes, &points.p2[j], lo2, hi2, was_lo2, was_hi2, choose2.data(), &factor2[j], planes,
                             &alone2[static_cast<std::size_t>(j) * (n2 + 1)], n2 + 1, &lane_scratch);
  }
}

void PointFactors::lines_above(int j, double cutoff, std::vector<int>* rows, std::vector<int>* cols) const {
  rows->clear();
  cols->clear();
  if (!(std::isfinite(top1[j]) && std::isfinite(top2[j]))) {
    for (int x1 = 0; x1 <= n1; ++x1) rows->push_back(x1);
    for (int x2 = 0; x2 <= n2; ++x2) cols->push_back(x2);
    return;
  }
  passing(&factor1[j], planes, n1, peak1[j], top2[j], cutoff, rows);
  passing(&factor2[j], planes, n2, peak2[j], top1[j], cutoff, cols);
}

}  // namespace diffci
