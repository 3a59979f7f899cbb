#include "region/point_factors.h"

#include <algorithm>
#include <cassert>
#include <cmath>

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
  factor1.assign(static_cast<std::size_t>(n1 + 1) * planes, 0.0);
  factor2.assign(static_cast<std::size_t>(n2 + 1) * planes, 0.0);
  power_store.assign(static_cast<std::size_t>(2) * planes * (static_cast<std::size_t>(n1) + n2 + 2), ScaledDouble{});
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

}  // namespace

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
