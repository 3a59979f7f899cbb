#include "region/workspace.h"

#include <cassert>
#include <climits>
#include <cmath>

#include "kernel/factutil.h"

namespace diffci {

DeltaWorkspace::DeltaWorkspace(int n1_, int n2_, double level_)
    : n1(n1_), n2(n2_), width(n2_ + 1), cells((n1_ + 1) * (n2_ + 1)), level(level_) {
  reserve_points(PLANE_COUNT);
  binomial_coefficients(n1, &choose1);
  binomial_coefficients(n2, &choose2);
  row_of.resize(cells);
  col_of.resize(cells);
  for (int c = 0; c < cells; ++c) {
    row_of[c] = c / width;
    col_of[c] = c % width;
  }
  region.assign(cells, 0.0);
  row_lo.assign(n1 + 1, width);
  row_hi.assign(n1 + 1, -1);
  point1.assign(n1 + 1, 0.0);
  point2.assign(n2 + 1, 0.0);
  touch_of.assign(cells, INT_MAX);
  node_of.assign(cells, -1);
  free_next.assign(cells, -1);
  free_prev.assign(cells, -1);
  free_cells.resize(cells);
  candidate.assign(cells, 0);
  generation.assign(cells, 0);
  keepers.resize(cells);
  dirty_mark.assign(cells, 0);
}

void DeltaWorkspace::reserve_points(int count) {
  assert(count <= MAX_POINT_COUNT);
  if (count <= planes) return;
  planes = count;
  coverage.assign(planes, 0.0);
  top1.assign(planes, 0.0);
  top2.assign(planes, 0.0);
  peak1.assign(planes, -1);
  peak2.assign(planes, -1);
  fix_index.resize(planes);
  candidates.resize(planes);
  factor1.assign(static_cast<std::size_t>(n1 + 1) * planes, 0.0);
  factor2.assign(static_cast<std::size_t>(n2 + 1) * planes, 0.0);
  power_store.assign(static_cast<std::size_t>(2) * planes * (static_cast<std::size_t>(n1) + n2 + 2), ScaledDouble{});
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

void DeltaWorkspace::lines_above(int j, double cutoff, std::vector<int>* rows, std::vector<int>* cols) const {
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
