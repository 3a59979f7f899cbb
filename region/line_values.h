#ifndef REGION_LINE_VALUES_H_
#define REGION_LINE_VALUES_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "region/band_rows.h"
#include "region/row_runs.h"

namespace diffci {

// The probability of one region at lattice points (p1, p2), as the line
// check needs it: the very value of BandCoverage::at, and cheap lower
// bounds of that value from a few rows.
//
// With S(x1; p2) the probability under B(n2, p2) of the region's cells in
// row x1, at() sums, for x1 over the span of b_n1(.; p1) (BandRows),
//   total = total + b_n1(x1; p1) * S(x1; p2)
// in increasing x1 from 0.0, each S summed over the row's runs from 0.0.
// Every term is >= 0 and rounding to nearest is monotone, so fl(a + t) >= a
// for t >= 0 and fl(a + t) <= fl(b + t) for a <= b: the same sum over a
// window of those rows, from 0.0 and in the same order, is at most the full
// one, and so is any such sum whose terms are at most the full sum's.
class LineValues {
 public:
  LineValues(int n1, int n2);
  LineValues(const LineValues&) = delete;
  LineValues& operator=(const LineValues&) = delete;

  int n1() const { return n1_; }
  int n2() const { return n2_; }

  // Takes the region (0.0 outside, anything else inside; c = x1 * (n2 + 1)
  // + x2); it is not kept. Where row_lo and row_hi are given, every cell of
  // row x1 outside row_lo[x1] .. row_hi[x1] is outside the region.
  void set_region(const std::vector<double>& region, const int* row_lo = nullptr, const int* row_hi = nullptr);
  // Takes the region as its runs, which must stay live and unchanged while
  // at() and at_least() are used.
  void set_region(const RowRuns& runs);

  // The rows one point reads: b_n1(.; p1) with its span [lo, hi] (at()'s
  // rows; lo > hi when empty) and the cumulative row of b_n2(.; p2). Valid
  // until forget_if_large.
  struct Point {
    const double* f1;
    int lo;
    int hi;
    const double* cum;
  };
  Point point(std::int64_t i1, std::int64_t i2) {
    Point p;
    p.f1 = rows1_.row_with_span(i1, &p.lo, &p.hi);
    p.cum = rows2_->cumulative(i2);
    return p;
  }

  // The region's probability at (lattice_p(i1), lattice_p(i2)), bit for
  // bit BandCoverage::at.
  double at(const Point& p) const;

  // A lower bound of at(p): the sum of at() over the rows a..b alone, which
  // must lie within p's span, each row's S from its first run alone.
  double at_least(const Point& p, int a, int b) const;

  // at_least(p[i], a[i], b[i]) for i = 0..3, the very bits, summed side by
  // side (each sum keeps its own order, and the rows' runs are read once).
  void at_least_four(const Point* p, const int* a, const int* b, double* out) const;

  // Windows of the span of b_n1(.; lattice_p(i1)) around its largest entry:
  // for each tails[s], decreasing, the rows a[s] .. b[s] outside which
  // about tails[s] or less of its mass lies (the whole span for a tail of
  // 0). Any rows of the span give a lower bound; these decide how close.
  void windows(std::int64_t i1, const double* tails, int count, int* a, int* b);

  void forget_if_large() {
    rows1_.forget_if_large();
    if (rows2_ != &rows1_) rows2_->forget_if_large();
  }

 private:
  int n1_;
  int n2_;
  // Arms of the same size share their rows (each row depends on n, its
  // kind and its point alone): rows2_ is then &rows1_, which keeps the
  // room of both arms.
  BandRows rows1_;
  std::unique_ptr<BandRows> own_rows2_;
  BandRows* rows2_;
  // The region's runs: own_runs_ where set_region took the region itself.
  RowRuns own_runs_;
  const RowRuns* runs_ = nullptr;
};

}  // namespace diffci

#endif  // REGION_LINE_VALUES_H_
