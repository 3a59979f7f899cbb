#include "region/band_coverage.h"

#include <limits>

namespace diffci {

namespace {

// A generous bound of the kernel's relative error on one binomial
// probability (its logarithms of factorials and its powers are each within
// a few units in the last place).
constexpr double KERNEL_RELATIVE_ERROR = 1e-12;

}  // namespace

BandCoverage::BandCoverage(int n1, int n2) : n1_(n1), n2_(n2), rows1_(n1), rows2_(n2) {
  // S(x1) is a difference of two running sums of at most n2 + 1 terms, each
  // within KERNEL_RELATIVE_ERROR of its value: its error is at most
  // 2 (n2 + 1) eps + 2 KERNEL_RELATIVE_ERROR. F adds n1 + 1 products of
  // probabilities with such S: at most (n1 + 2) eps more, plus the error of
  // each factor of the first arm. All values lie in [0, 1].
  const double eps = std::numeric_limits<double>::epsilon() / 2.0;
  // The rows of the first arm left out, each below ROW_TINY, take at most
  // (n1 + 1) ROW_TINY.
  allowance_ = 2.0 * ((2.0 * (n2 + 1.0) + n1 + 2.0) * eps + 3.0 * KERNEL_RELATIVE_ERROR) + (n1 + 1.0) * ROW_TINY;
}

void BandCoverage::set_region(const std::vector<double>& region, bool curvature) {
  const int w = n2_ + 1;
  auto in = [&](int x1, int x2) { return region[static_cast<std::size_t>(x1) * w + x2] != 0.0 ? 1 : 0; };
  runs_.clear();
  first_run_.assign(n1_ + 2, 0);
  for (int x1 = 0; x1 <= n1_; ++x1) {
    first_run_[x1] = static_cast<int>(runs_.size());
    int x2 = 0;
    while (x2 <= n2_) {
      if (!in(x1, x2)) {
        ++x2;
        continue;
      }
      const int lo = x2;
      while (x2 <= n2_ && in(x1, x2)) ++x2;
      runs_.push_back(Run{x1, lo, x2 - 1});
    }
  }
  first_run_[n1_ + 1] = static_cast<int>(runs_.size());
  terms11_.clear();
  terms22_.clear();
  terms12_.clear();
  if (!curvature) return;
  for (int y = 0; y + 2 <= n1_; ++y)
    for (int x2 = 0; x2 <= n2_; ++x2) {
      const int c = in(y, x2) - 2 * in(y + 1, x2) + in(y + 2, x2);
      if (c > 0) terms11_.push_back(Term{y, x2, static_cast<double>(c)});
    }
  for (int x1 = 0; x1 <= n1_; ++x1)
    for (int z = 0; z + 2 <= n2_; ++z) {
      const int c = in(x1, z) - 2 * in(x1, z + 1) + in(x1, z + 2);
      if (c > 0) terms22_.push_back(Term{x1, z, static_cast<double>(c)});
    }
  for (int y = 0; y + 1 <= n1_; ++y)
    for (int z = 0; z + 1 <= n2_; ++z) {
      const int c = in(y + 1, z + 1) - in(y + 1, z) - in(y, z + 1) + in(y, z);
      if (c > 0) terms12_.push_back(Term{y, z, static_cast<double>(c)});
    }
}

double BandCoverage::at(std::int64_t i1, std::int64_t i2) {
  int lo = 0, hi = -1;
  const double* f1 = rows1_.row_with_span(i1, &lo, &hi);
  const double* cum = rows2_.cumulative(i2);
  double total = 0.0;
  for (int x1 = lo; x1 <= hi; ++x1) {
    double s = 0.0;
    for (int r = first_run_[x1]; r < first_run_[x1 + 1]; ++r) s = s + (cum[runs_[r].hi + 1] - cum[runs_[r].lo]);
    total = total + f1[x1] * s;
  }
  return total;
}

BandCoverage::Curvature BandCoverage::curvature(std::int64_t a1, std::int64_t b1, std::int64_t a2,
                                                std::int64_t b2) {
  Curvature k;
  auto sum = [&](const std::vector<Term>& terms, int drop1, int drop2) {
    if (terms.empty()) return 0.0;
    const double* lo1 = rows1_.row(drop1, a1);
    const double* hi1 = rows1_.row(drop1, b1);
    const double* lo2 = rows2_.row(drop2, a2);
    const double* hi2 = rows2_.row(drop2, b2);
    double s = 0.0;
    for (const Term& t : terms)
      s = s + t.c * (rows1_.sup(drop1, t.a, a1, b1, lo1, hi1) * rows2_.sup(drop2, t.b, a2, b2, lo2, hi2));
    return s;
  };
  if (n1_ >= 2) k.f11 = static_cast<double>(n1_) * (n1_ - 1.0) * sum(terms11_, 2, 0);
  if (n2_ >= 2) k.f22 = static_cast<double>(n2_) * (n2_ - 1.0) * sum(terms22_, 0, 2);
  if (n1_ >= 1 && n2_ >= 1) k.f12 = static_cast<double>(n1_) * n2_ * sum(terms12_, 1, 1);
  return k;
}

}  // namespace diffci
