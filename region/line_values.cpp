#include "region/line_values.h"

#include <cassert>

namespace diffci {

LineValues::LineValues(int n1, int n2)
    : n1_(n1),
      n2_(n2),
      rows1_(n1, n1 == n2 ? 2 : 1),
      own_rows2_(n1 == n2 ? nullptr : std::make_unique<BandRows>(n2)),
      rows2_(n1 == n2 ? &rows1_ : own_rows2_.get()) {}

void LineValues::set_region(const std::vector<double>& region, const int* row_lo, const int* row_hi) {
  assert(region.size() == static_cast<std::size_t>(n1_ + 1) * (n2_ + 1));
  own_runs_.set(region.data(), n1_, n2_, row_lo, row_hi);
  set_region(own_runs_);
}

void LineValues::set_region(const RowRuns& runs) {
  assert(runs.rows() == n1_ + 1);
  rows1_.next_round();
  if (rows2_ != &rows1_) rows2_->next_round();
  runs_ = &runs;
}

// BandCoverage::at starts S at 0.0 and adds the runs' differences in order.
// Each difference is +0 or more (the cumulative row never falls), and
// 0.0 + d is d, so the first run's difference alone is the same bits; an
// empty row reads cum[0] - cum[0] = +0, the 0.0 at() keeps.
double LineValues::at(const Point& p) const {
  const CellSpan* first = runs_->first_data();
  const double* cum = p.cum;
  double total = 0.0;
  for (int x1 = p.lo; x1 <= p.hi; ++x1) {
    double s = cum[first[x1].end] - cum[first[x1].lo];
    for (const CellSpan* r = runs_->more_begin(x1); r != runs_->more_end(x1); ++r) s = s + (cum[r->end] - cum[r->lo]);
    total = total + p.f1[x1] * s;
  }
  return total;
}

// The terms are at()'s with S from the first run alone, which is at most
// at()'s S (adding a further run's difference, >= 0, never lowers it), so
// each product is at most at()'s too; the sum over a..b from 0.0 in
// at()'s order is then at most at() (line_values.h).
double LineValues::at_least(const Point& p, int a, int b) const {
  assert(a > b || (p.lo <= a && b <= p.hi));
  const CellSpan* first = runs_->first_data();
  const double* cum = p.cum;
  const double* f1 = p.f1;
  double total = 0.0;
  for (int x1 = a; x1 <= b; ++x1) total = total + f1[x1] * (cum[first[x1].end] - cum[first[x1].lo]);
  return total;
}

// Each sum is at_least's: from 0.0, its rows a[i] .. b[i] in increasing x1,
// the same product added at each. Rows outside the rows all four share
// are added by each sum alone, those before the shared rows first.
void LineValues::at_least_four(const Point* p, const int* a, const int* b, double* out) const {
  const CellSpan* first = runs_->first_data();
  int from = a[0], to = b[0];
  for (int i = 1; i < 4; ++i) {
    from = a[i] > from ? a[i] : from;
    to = b[i] < to ? b[i] : to;
  }
  if (from > to) {
    for (int i = 0; i < 4; ++i) out[i] = at_least(p[i], a[i], b[i]);
    return;
  }
  double total[4];
  for (int i = 0; i < 4; ++i) {
    assert(a[i] > b[i] || (p[i].lo <= a[i] && b[i] <= p[i].hi));
    const double* cum = p[i].cum;
    const double* f1 = p[i].f1;
    double t = 0.0;
    for (int x1 = a[i]; x1 < from; ++x1) t = t + f1[x1] * (cum[first[x1].end] - cum[first[x1].lo]);
    total[i] = t;
  }
  const double *c0 = p[0].cum, *c1 = p[1].cum, *c2 = p[2].cum, *c3 = p[3].cum;
  const double *f0 = p[0].f1, *f1 = p[1].f1, *f2 = p[2].f1, *f3 = p[3].f1;
  double t0 = total[0], t1 = total[1], t2 = total[2], t3 = total[3];
  for (int x1 = from; x1 <= to; ++x1) {
    const int lo = first[x1].lo, end = first[x1].end;
    t0 = t0 + f0[x1] * (c0[end] - c0[lo]);
    t1 = t1 + f1[x1] * (c1[end] - c1[lo]);
    t2 = t2 + f2[x1] * (c2[end] - c2[lo]);
    t3 = t3 + f3[x1] * (c3[end] - c3[lo]);
  }
  total[0] = t0;
  total[1] = t1;
  total[2] = t2;
  total[3] = t3;
  for (int i = 0; i < 4; ++i) {
    const double* cum = p[i].cum;
    const double* f = p[i].f1;
    double t = total[i];
    for (int x1 = to + 1; x1 <= b[i]; ++x1) t = t + f[x1] * (cum[first[x1].end] - cum[first[x1].lo]);
    out[i] = t;
  }
}

// The window grows from the largest entry toward the larger of its two
// neighbours.
void LineValues::windows(std::int64_t i1, const double* tails, int count, int* a, int* b) {
  int lo = 0, hi = -1;
  const double* f1 = rows1_.row_with_span(i1, &lo, &hi);
  int top = lo;
  double total = 0.0;
  for (int x = lo; x <= hi; ++x) {
    total += f1[x];
    if (f1[x] > f1[top]) top = x;
  }
  int from = top, to = top;
  double inside = lo <= hi ? f1[top] : 0.0;
  for (int s = 0; s < count; ++s) {
    if (lo > hi || tails[s] <= 0.0) {
      a[s] = lo;
      b[s] = hi;
      continue;
    }
    while (total - inside > tails[s] && (from > lo || to < hi)) {
      const double left = from > lo ? f1[from - 1] : -1.0;
      const double right = to < hi ? f1[to + 1] : -1.0;
      if (left >= right) inside += f1[--from];
      else inside += f1[++to];
    }
    a[s] = from;
    b[s] = to;
  }
}

}  // namespace diffci
