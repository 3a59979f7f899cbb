#include "kernel/binomial_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kernel/correctly_rounded.h"
#include "kernel/factutil.h"

namespace diffci {

namespace {

struct Lane {
  double p;
  int lo;
  int hi;
};

// The rows in lanes against the rows one by one, in a table wider than the
// lanes (columns 1..lanes of 7): the whole tables compared bit for bit, so
// every other column must be left as it was. Returns how many powers the
// rows in lanes evaluated exactly.
long expect_same_rows(int n, const std::vector<Lane>& lanes) {
  std::vector<ScaledDouble> choose;
  binomial_coefficients(n, &choose);
  std::vector<double> p;
  std::vector<int> lo, hi;
  for (const Lane& l : lanes) {
    p.push_back(l.p);
    lo.push_back(l.lo);
    hi.push_back(l.hi);
  }
  const std::size_t stride = 7;
  std::vector<double> fast(stride * (n + 1), -1.0), plain(stride * (n + 1), -1.0);
  BinomialLaneScratch a, b;
  const int count = static_cast<int>(lanes.size());
  const long before = cr_fallbacks();
  binomial_rows_in_lanes(n, count, p.data(), lo.data(), hi.data(), choose.data(), fast.data() + 1, stride, &a);
  const long exact = cr_fallbacks() - before;
  binomial_rows_one_by_one(n, count, p.data(), lo.data(), hi.data(), choose.data(), plain.data() + 1, stride, &b);
  for (std::size_t i = 0; i < fast.size(); ++i) {
    EXPECT_EQ(std::memcmp(&fast[i], &plain[i], sizeof(double)), 0)
        << "n " << n << " x " << i / stride << " column " << i % stride << ": " << fast[i] << " vs " << plain[i];
    if (std::memcmp(&fast[i], &plain[i], sizeof(double)) != 0) break;
  }
  return exact;
}

// Lanes of the given probabilities on their supports.
std::vector<Lane> on_supports(int n, const std::vector<double>& ps) {
  std::vector<ScaledDouble> choose;
  binomial_coefficients(n, &choose);
  std::vector<Lane> lanes;
  for (double p : ps) {
    Lane l{p, 0, n};
    binomial_support(n, p, choose.data(), &l.lo, &l.hi);
    lanes.push_back(l);
  }
  return lanes;
}

// Four neighbouring points of a grid over p, as the factor tables take
// them, from 1 to 4 lanes, on their supports and on other ranges.
TEST(BinomialLanes, SameRowsAsOneByOne) {
  for (int n : {0, 1, 2, 5, 15, 16, 17, 40, 63, 64, 100, 101, 250, 731, 1000, 2000}) {
    for (int steps : {5, 12, 24}) {
      for (int j = 0; j + 3 <= steps; j += 3) {
        std::vector<double> ps;
        for (int l = 0; l < 4 && j + l <= steps; ++l) ps.push_back((static_cast<double>(j + l) * 0.8125) / steps + 0.01);
        for (std::size_t count = 1; count <= ps.size(); ++count) {
          const std::vector<double> some(ps.begin(), ps.begin() + count);
          expect_same_rows(n, on_supports(n, some));
          std::vector<Lane> whole, narrow;
          for (double p : some) {
            whole.push_back(Lane{p, 0, n});
            narrow.push_back(Lane{p, n / 3, n / 3 + n / 4});
          }
          expect_same_rows(n, whole);
          expect_same_rows(n, narrow);
        }
      }
    }
  }
}

// Lanes the chains do not take (p = 0, 1, subnormal, or so small that
// 1 - p rounds to 1) beside lanes they take; single outcomes; ranges far
// apart.
TEST(BinomialLanes, SpecialLanesAndRanges) {
  const double tiny = 1e-300, subnormal = 4.9e-324, below_half_ulp = 0x1p-60;
  expect_same_rows(40, {{0.0, 0, 0}, {0.3, 0, 40}, {1.0, 40, 40}, {tiny, 0, 40}});
  expect_same_rows(1000, {{subnormal, 0, 1000}, {0.5, 0, 1000}, {1.0 - 0x1p-53, 990, 1000}, {0.999, 900, 1000}});
  expect_same_rows(1000, {{below_half_ulp, 0, 3}, {0.001, 0, 60}, {0.999, 940, 1000}, {0.5, 500, 500}});
  expect_same_rows(100, {{0.25, 7, 7}, {0.75, 93, 93}, {0.5, 0, 100}});
  expect_same_rows(100, {{0.0, 0, 0}, {1.0, 100, 100}});
  expect_same_rows(3, {{0.5, 0, 3}, {0.25, 1, 2}, {1.0 / 3.0, 3, 3}, {0.0, 0, 0}});
}

// Powers whose double-double bound does not decide the rounding, as
// powers of p and as powers of q = 1 - p: the chains take them again one
// by one and evaluate them exactly.
TEST(BinomialLanes, PowersTheBoundLeavesOpen) {
  const struct {
    double base;
    int k;
  } cases[] = {{0x1.103afb7e90ff9p-1, 597}, {0x1.2820c49ba5e36p-2, 973}, {0x1.2p-1, 17}, {0x1.564b54ae2b467p-1, 124},
               {0x1.82p-1, 7}, {0x1.87b272f608771p-1, 529}, {0x1.a1196b56dbfaap-2, 13}, {0x1.dd70a3d70a3d8p-2, 975}};
  for (const auto& c : cases) {
    EXPECT_GT(expect_same_rows(c.k, {{c.base, 0, c.k}, {0.5, 0, c.k}}), 0) << c.base << "^" << c.k;
    const double as_q = 1.0 - c.base;
    if (1.0 - as_q == c.base) {
      EXPECT_GT(expect_same_rows(c.k, {{0.25, 0, c.k}, {as_q, 0, c.k}}), 0) << "1 - " << c.base << "^" << c.k;
    }
  }
}

// On the support every probability is binomial_pmf's, and outside it +0.
TEST(BinomialLanes, ProbabilitiesOnTheSupport) {
  for (int n : {16, 100, 731}) {
    const std::vector<Lane> lanes = on_supports(n, {0.0123, 0.37, 0.5, 0.97});
    std::vector<ScaledDouble> choose;
    binomial_coefficients(n, &choose);
    double p[4];
    int lo[4], hi[4];
    for (int l = 0; l < 4; ++l) {
      p[l] = lanes[l].p;
      lo[l] = lanes[l].lo;
      hi[l] = lanes[l].hi;
    }
    std::vector<double> rows(4 * static_cast<std::size_t>(n + 1));
    BinomialLaneScratch scratch;
    binomial_rows_in_lanes(n, 4, p, lo, hi, choose.data(), rows.data(), 4, &scratch);
    for (int l = 0; l < 4; ++l) {
      for (int x = 0; x <= n; ++x) {
        const double expected = binomial_pmf(n, p[l], x);
        ASSERT_EQ(std::memcmp(&rows[4 * x + l], &expected, sizeof expected), 0) << n << " " << p[l] << " " << x;
      }
    }
  }
}

// A table that holds the rows of earlier lanes, +0 outside their ranges,
// overwritten by binomial_rows_over_lanes told those ranges: the whole
// table as the rows one by one make it on a table of +0 (and -1 in the
// columns beside the lanes); and the same with each lane's own row, which
// holds the table's values within the lane's range.
void expect_same_over_earlier(int n, const std::vector<Lane>& earlier, const std::vector<Lane>& lanes) {
  std::vector<ScaledDouble> choose;
  binomial_coefficients(n, &choose);
  const std::size_t stride = 7;
  std::vector<double> fast(stride * (n + 1), -1.0), plain(stride * (n + 1), -1.0);
  const int count = static_cast<int>(lanes.size());
  for (int x = 0; x <= n; ++x)
    for (int l = 0; l < count; ++l) fast[x * stride + 1 + l] = plain[x * stride + 1 + l] = 0.0;
  std::vector<double> p, p_was;
  std::vector<int> lo, hi, was_lo, was_hi;
  for (int l = 0; l < count; ++l) {
    p.push_back(lanes[l].p);
    lo.push_back(lanes[l].lo);
    hi.push_back(lanes[l].hi);
    p_was.push_back(earlier[l].p);
    was_lo.push_back(earlier[l].lo);
    was_hi.push_back(earlier[l].hi);
  }
  BinomialLaneScratch a, b;
  binomial_rows_one_by_one(n, count, p_was.data(), was_lo.data(), was_hi.data(), choose.data(), fast.data() + 1,
                           stride, &a);
  binomial_rows_over_lanes(n, count, p.data(), lo.data(), hi.data(), was_lo.data(), was_hi.data(), choose.data(),
                           fast.data() + 1, stride, nullptr, 0, &a);
  binomial_rows_one_by_one(n, count, p.data(), lo.data(), hi.data(), choose.data(), plain.data() + 1, stride, &b);
  for (std::size_t i = 0; i < fast.size(); ++i) {
    ASSERT_EQ(std::memcmp(&fast[i], &plain[i], sizeof(double)), 0)
        << "n " << n << " x " << i / stride << " column " << i % stride << ": " << fast[i] << " vs " << plain[i];
  }
  std::vector<double> with_rows(stride * (n + 1), -1.0), rows(4 * static_cast<std::size_t>(n + 1), -1.0);
  for (int x = 0; x <= n; ++x)
    for (int l = 0; l < count; ++l) with_rows[x * stride + 1 + l] = 0.0;
  binomial_rows_one_by_one(n, count, p_was.data(), was_lo.data(), was_hi.data(), choose.data(), with_rows.data() + 1,
                           stride, &a);
  binomial_rows_over_lanes(n, count, p.data(), lo.data(), hi.data(), was_lo.data(), was_hi.data(), choose.data(),
                           with_rows.data() + 1, stride, rows.data(), n + 1, &a);
  ASSERT_EQ(std::memcmp(with_rows.data(), plain.data(), sizeof(double) * plain.size()), 0) << "n " << n;
  for (int l = 0; l < count; ++l)
    for (int x = lo[l]; x <= hi[l]; ++x)
      ASSERT_EQ(std::memcmp(&rows[l * static_cast<std::size_t>(n + 1) + x], &plain[x * stride + 1 + l], sizeof(double)), 0)
          << "n " << n << " lane " << l << " x " << x;
}

// Earlier lanes of wider, narrower, shifted, empty and whole ranges, and
// lanes the chains do not take.
TEST(BinomialLanes, OverEarlierRows) {
  for (int n : {0, 3, 16, 40, 100, 1000}) {
    const std::vector<Lane> now = on_supports(n, {0.02, 0.3, 0.55, 0.9});
    const std::vector<Lane> before = on_supports(n, {0.5, 0.01, 0.99, 0.3});
    std::vector<Lane> empty, whole, special;
    for (int l = 0; l < 4; ++l) {
      empty.push_back(Lane{0.5, 1, 0});
      whole.push_back(Lane{0.4, 0, n});
    }
    special = {{0.0, 0, 0}, {1.0, n, n}, {0.5, 0, n}, {0.25, n / 2, n / 2}};
    for (int count = 1; count <= 4; ++count) {
      const auto first = [&](const std::vector<Lane>& v) { return std::vector<Lane>(v.begin(), v.begin() + count); };
      expect_same_over_earlier(n, first(before), first(now));
      expect_same_over_earlier(n, first(now), first(before));
      expect_same_over_earlier(n, first(empty), first(now));
      expect_same_over_earlier(n, first(whole), first(now));
      expect_same_over_earlier(n, first(now), first(special));
      expect_same_over_earlier(n, first(special), first(now));
    }
  }
}

}  // namespace

}  // namespace diffci
