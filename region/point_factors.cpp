#include "region/point_factors.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include <cstring>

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
  power_store.assign(static_cast<std::size_t>(2) * planes * (static_cast<std::size_t>(n1) + n2 + 2), ScaledDouble{});
  support.assign(planes, FactorSupport{0, -1, 0, -1});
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

// base^k for k = first..last into out[k], taking those of another table
// whose base has the same bits (it holds other_first..other_last).
void powers_sharing(double base, int first, int last, ScaledDouble* out, double other_base, const ScaledDouble* other,
                    int other_first, int other_last) {
  if (first > last) return;
  const int a = std::max(first, other_first), b = std::min(last, other_last);
  if (a <= b && std::memcmp(&base, &other_base, sizeof base) == 0) {
    std::copy(other + a, other + b + 1, out + a);
    if (first < a) power_table(base, first, a, out);
    if (b < last) power_table(base, b + 1, last + 1, out);
    return;
  }
  power_table(base, first, last + 1, out);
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

// A factor is C(n, x) p^x q^(n - x), with p^x and q^(n - x) read from the
// power tables. Outside the range factor_support gives, the factor is +0
// whatever the powers are, so only the powers inside it are computed: p^x
// for x in lo..hi and q^k for k in n - hi..n - lo. In exact arithmetic
// 1 - p1 at point j is p2 at its partner, and 1 - p2 at j is p1 there (on
// the nuisance grid the partner of j is nuisance_count - j); where the
// doubles agree too, the powers of one serve the other over the exponents
// both need. A correctly rounded power depends on the bits of its base
// alone, so the factors are those of each point on its own.
void PointFactors::fill(const ConstraintPoints& points, int from, int last) {
  const std::vector<double>& p1 = points.p1;
  const std::vector<double>& p2 = points.p2;
  for (int j = from; j <= last; ++j) {
    FactorSupport& s = support[j];
    factor_support(n1, p1[j], choose1.data(), &s.lo1, &s.hi1);
    factor_support(n2, p2[j], choose2.data(), &s.lo2, &s.hi2);
    power_table(p1[j], s.lo1, s.hi1 + 1, powers(0, j));
    power_table(p2[j], s.lo2, s.hi2 + 1, powers(2, j));
  }
  for (int j = from; j <= last; ++j) {
    const FactorSupport& s = support[j];
    const int m = points.partner[j];
    if (m >= 0) {
      const FactorSupport& o = support[m];
      powers_sharing(1.0 - p1[j], n1 - s.hi1, n1 - s.lo1, powers(1, j), p2[m], powers(2, m), o.lo2, o.hi2);
      powers_sharing(1.0 - p2[j], n2 - s.hi2, n2 - s.lo2, powers(3, j), p1[m], powers(0, m), o.lo1, o.hi1);
    } else {
      power_table(1.0 - p1[j], n1 - s.hi1, n1 - s.lo1 + 1, powers(1, j));
      power_table(1.0 - p2[j], n2 - s.hi2, n2 - s.lo2 + 1, powers(3, j));
    }
  }
  for (int j = from; j <= last; ++j) {
    const FactorSupport& s = support[j];
    binomial_row_within(n1, s.lo1, s.hi1, powers(0, j), powers(1, j), choose1.data(), &factor1[j], planes);
    binomial_row_within(n2, s.lo2, s.hi2, powers(2, j), powers(3, j), choose2.data(), &factor2[j], planes);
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
