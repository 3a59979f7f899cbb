#include "kernel/factutil.h"

#include "kernel/correctly_rounded.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace diffci {

namespace {

TEST(LogFactorial, TableIsARunningSumOfLogarithms) {
  EXPECT_EQ(log_factorial(0), 0.0);
  EXPECT_EQ(log_factorial(1), 0.0);
  EXPECT_NEAR(log_factorial(10), std::log(3628800.0), 1e-12);
  // The running sum itself, not log_gamma(i + 1): the two differ in the last
  // digits, and the sum is what the probabilities are made of.
  double s = 0.0;
  for (int i = 2; i < LOG_FACTORIAL_TABLE_SIZE; ++i) {
    s = s + cr_log(static_cast<double>(i));
    ASSERT_EQ(log_factorial(i), s) << i;
  }
  EXPECT_NEAR(log_factorial(499), 2605.11585036174, 1e-9);
}

TEST(LogFactorial, SeriesBeyondTheTable) {
  EXPECT_EQ(log_factorial(500), log_gamma(501.0));
  EXPECT_NEAR(log_factorial(500), 2611.33045846016, 1e-9);
  EXPECT_NEAR(log_factorial(500) - log_factorial(499), std::log(500.0), 1e-9);
  EXPECT_EQ(log_factorial(-3), 0.0);
}

TEST(LogGamma, ShiftAndSeries) {
  EXPECT_EQ(log_gamma(0.0), 0.0);
  EXPECT_EQ(log_gamma(-2.5), 0.0);
  EXPECT_EQ(log_gamma(std::nan("")), 0.0);
  // 1 and 2 both shift up to 7 with the product 720, so they agree exactly,
  // and the series at 7 leaves about -2e-11 instead of 0.
  EXPECT_EQ(log_gamma(1.0), log_gamma(2.0));
  EXPECT_NEAR(log_gamma(1.0), -1.995e-11, 0.01e-11);
  EXPECT_NEAR(log_gamma(7.0), 6.57925121199015, 1e-13);
  EXPECT_NEAR(log_gamma(0.5), 0.5723649429247001, 1e-10);  // ln sqrt(pi)
  EXPECT_NEAR(log_gamma(50.5), std::lgamma(50.5), 1e-10);
}

TEST(LogChoose, SymmetryAndSmallValues) {
  for (int n : {0, 1, 7, 40, 499, 500, 777}) {
    for (int r = 0; r <= n; r += (n > 50 ? 37 : 1)) ASSERT_EQ(log_choose(n, r), log_choose(n, n - r)) << n << " " << r;
  }
  EXPECT_EQ(log_choose(5, 0), 0.0);
  EXPECT_NEAR(std::exp(log_choose(10, 5)), 252.0, 1e-10);
}

// The evaluation order fixes the bits: exp(log C) first, then p^x times it,
// then (1 - p)^(n - x) times that.
TEST(BinomialPmf, FollowsItsOrderOfEvaluation) {
  const double c = cr_exp(log_choose(10, 5));
  EXPECT_EQ(binomial_pmf(10, 0.5, 5), cr_pow(0.5, 5) * (cr_pow(0.5, 5) * c));
  // That order lands 24 units in the last place above 252/1024.
  const double exact = 252.0 / 1024.0;
  double up = exact;
  for (int i = 0; i < 24; ++i) up = std::nextafter(up, 1.0);
  EXPECT_EQ(binomial_pmf(10, 0.5, 5), up);
}

TEST(BinomialPmf, BoundariesAndIdentities) {
  for (int n : {0, 1, 6, 30}) {
    EXPECT_EQ(binomial_pmf(n, 0.0, 0), 1.0);
    EXPECT_EQ(binomial_pmf(n, 1.0, n), 1.0);
    for (int x = 1; x <= n; ++x) EXPECT_EQ(binomial_pmf(n, 0.0, x), 0.0);
    for (int x = 0; x < n; ++x) EXPECT_EQ(binomial_pmf(n, 1.0, x), 0.0);
  }
  EXPECT_EQ(binomial_pmf(0, 0.37, 0), 1.0);
  EXPECT_EQ(binomial_pmf(5, 0.3, -1), 0.0);
  EXPECT_EQ(binomial_pmf(5, 0.3, 6), 0.0);
  for (int n : {1, 12, 100, 600}) {
    for (double p : {0.013, 0.25, 0.5, 0.81}) {
      double total = 0.0;
      for (int x = 0; x <= n; ++x) {
        total += binomial_pmf(n, p, x);
        ASSERT_NEAR(binomial_pmf(n, p, x), binomial_pmf(n, 1.0 - p, n - x), 1e-12) << n << " " << p << " " << x;
      }
      EXPECT_NEAR(total, 1.0, 1e-10) << n << " " << p;
    }
  }
}

// The whole-row forms must give the very bits of the single calls, for the
// grid's end points 0 and 1 too.
TEST(BinomialRow, SameBitsAsSingleCalls) {
  for (int n : {0, 1, 2, 17, 100, 499, 500, 731, 1000}) {
    std::vector<ScaledDouble> choose;
    binomial_coefficients(n, &choose);
    for (int x = 0; x <= n; ++x) {
      const ScaledDouble want = cr_exp_scaled(log_choose(n, x));
      ASSERT_TRUE(std::memcmp(&choose[x].mantissa, &want.mantissa, sizeof want.mantissa) == 0 &&
                  choose[x].exponent == want.exponent)
          << n << " " << x;
    }
    for (double p : {0.0, 1.0, 1e-9, 0.0005, 0.3333, 0.5, 0.9995, 1.0 - 1e-12}) {
      std::vector<double> row(static_cast<std::size_t>(n + 1) * 3, -1.0);
      binomial_row(n, p, choose.data(), row.data() + 1, 3);
      std::vector<ScaledDouble> p_powers(n + 1), q_powers(n + 1);
      std::vector<double> from_powers(n + 1);
      power_table(p, 0, n + 1, p_powers.data());
      power_table(1.0 - p, 0, n + 1, q_powers.data());
      binomial_row_from_powers(n, p_powers.data(), q_powers.data(), choose.data(), from_powers.data(), 1);
      for (int x = 0; x <= n; ++x) {
        const double want = binomial_pmf(n, p, x);
        ASSERT_EQ(std::memcmp(&row[1 + 3 * x], &want, sizeof want), 0) << n << " " << p << " " << x;
        ASSERT_EQ(row[3 * x], -1.0);
        ASSERT_EQ(std::memcmp(&from_powers[x], &want, sizeof want), 0) << n << " " << p << " " << x;
      }
    }
  }
}

// Past n = 1029 the coefficients pass the largest double and the powers
// fall below the smallest; the probabilities must still be the correctly
// scaled products: finite, summing to 1, symmetric, and equal to the plain
// double arithmetic wherever that stays normal.
TEST(BinomialPmf, LargeSamplesNeitherOverflowNorUnderflow) {
  for (int n : {1029, 1030, 1100, 2000, 5000, 20000}) {
    std::vector<ScaledDouble> choose;
    binomial_coefficients(n, &choose);
    std::vector<double> row(n + 1);
    for (double p : {1e-4, 0.0005, 0.013, 0.5, 0.9995}) {
      binomial_row(n, p, choose.data(), row.data(), 1);
      double total = 0.0;
      for (int x = 0; x <= n; ++x) {
        ASSERT_TRUE(std::isfinite(row[x]) && row[x] >= 0.0) << n << " " << p << " " << x;
        total += row[x];
      }
      // ln C(n, x) is a difference of log-factorials near n ln n, each
      // rounded to a double: about n 1e-15 of absolute error, which every
      // probability carries as relative error.
      EXPECT_NEAR(total, 1.0, 3e-15 * n + 1e-12) << n << " " << p;
      // The mode of the row is far from zero.
      const int mode = static_cast<int>(n * p);
      EXPECT_GT(row[mode], 1.0 / (4.0 * std::sqrt(static_cast<double>(n)) + 4.0)) << n << " " << p;
    }
  }
  // (0, 0) of n = 1100 at p = 0.001: (0.999)^1100 = 0.3327..., which the
  // plain double arithmetic had as exp overflowing times a power.
  EXPECT_NEAR(binomial_pmf(1100, 0.001, 0), std::exp(1100 * std::log1p(-0.001)), 1e-14);
  // Subnormal and zero results where the probability is that small.
  // 0.52^1100 is about 1e-312, 0.5^1100 = 2^-1100 below half of 2^-1074.
  EXPECT_GT(binomial_pmf(1100, 0.48, 0), 0.0);
  EXPECT_LT(binomial_pmf(1100, 0.48, 0), std::numeric_limits<double>::min());
  EXPECT_EQ(binomial_pmf(1100, 0.5, 0), 0.0);
}

// Outside the support every probability is +0, and the row computed on the
// support alone is the whole row, bit for bit.
TEST(BinomialRow, SupportHoldsEveryNonZeroProbability) {
  struct Case {
    int n;
    double p;
  };
  for (Case c : {Case{16, 0.5}, Case{731, 0.0005}, Case{1000, 0.5}, Case{1000, 0.999}, Case{1001, 1e-300},
                 Case{2000, 0.3}, Case{5000, 0.5}, Case{20000, 0.0123}, Case{3000, 1.0 - 1e-9}}) {
    std::vector<ScaledDouble> choose;
    binomial_coefficients(c.n, &choose);
    int lo = -1, hi = -1;
    binomial_support(c.n, c.p, choose.data(), &lo, &hi);
    ASSERT_TRUE(0 <= lo && lo <= hi && hi <= c.n) << c.n << " " << c.p;
    std::vector<double> row(c.n + 1), within(c.n + 1, -1.0);
    binomial_row(c.n, c.p, choose.data(), row.data(), 1);
    std::vector<ScaledDouble> p_powers(c.n + 1), q_powers(c.n + 1);
    power_table(c.p, lo, hi + 1, p_powers.data());
    power_table(1.0 - c.p, c.n - hi, c.n - lo + 1, q_powers.data());
    binomial_row_within(c.n, lo, hi, p_powers.data(), q_powers.data(), choose.data(), within.data(), 1);
    ASSERT_EQ(std::memcmp(row.data(), within.data(), row.size() * sizeof(double)), 0) << c.n << " " << c.p;
    for (int x = 0; x <= c.n; ++x) {
      if (x < lo || x > hi) {
        ASSERT_TRUE(row[x] == 0.0 && !std::signbit(row[x])) << c.n << " " << c.p << " " << x;
      }
    }
    // Where the tails underflow, the support leaves them out but for a
    // few binary orders of magnitude.
    if (std::count(row.begin(), row.end(), 0.0) > 20) {
      EXPECT_LT(hi - lo, c.n - 10) << c.n << " " << c.p;
    }
  }
  // Ends of the grid and small rows: the whole row.
  std::vector<ScaledDouble> choose;
  binomial_coefficients(40, &choose);
  for (double p : {0.0, 1.0, 0.5}) {
    int lo = -1, hi = -1;
    binomial_support(40, p, choose.data(), &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 40);
  }
}

// The support against its straightforward form, both bisections taken
// in full, on rows whose tails reach the subnormal range on neither side,
// one side or both.
TEST(BinomialRow, SupportIsThatOfBothBisections) {
  auto plain = [](int n, double p, const ScaledDouble* choose, int* lo, int* hi) {
    *lo = 0;
    *hi = n;
    if (n < 16 || n > (1 << 20) || !(p > 0.0 && p < 1.0) || !std::isnormal(p) || !std::isnormal(1.0 - p)) return;
    const double lp = std::log2(p), lq = std::log2(1.0 - p);
    auto h = [&](int x) {
      return static_cast<double>(choose[x].exponent) + static_cast<double>(x) * lp + static_cast<double>(n - x) * lq;
    };
    const double mode = std::floor((static_cast<double>(n) + 1.0) * p);
    const int x0 = mode < 0.0 ? 0 : mode > n ? n : static_cast<int>(mode);
    if (!(h(x0) >= -1082.0)) return;
    int in = x0, out = n + 1;
    while (out - in > 1) {
      const int mid = in + (out - in) / 2;
      (h(mid) >= -1085.0 ? in : out) = mid;
    }
    *hi = out - 1;
    in = x0;
    out = -1;
    while (in - out > 1) {
      const int mid = out + (in - out) / 2;
      (h(mid) >= -1085.0 ? in : out) = mid;
    }
    *lo = out + 1;
  };
  for (int n : {16, 100, 731, 1000, 1500, 2000, 5000}) {
    std::vector<ScaledDouble> choose;
    binomial_coefficients(n, &choose);
    for (int k = 0; k <= 400; ++k) {
      const double p = k == 0 ? 1e-300 : k == 400 ? 1.0 - 1e-12 : k / 400.0 + 1e-4 * std::sin(k);
      int lo = -1, hi = -1, want_lo = -2, want_hi = -2;
      binomial_support(n, p, choose.data(), &lo, &hi);
      plain(n, p, choose.data(), &want_lo, &want_hi);
      EXPECT_TRUE(lo == want_lo && hi == want_hi) << n << " " << p;
    }
  }
}

#ifndef NDEBUG
TEST(LogChooseDeathTest, StopsWhenRExceedsN) { EXPECT_DEATH(log_choose(3, 4), "n >= r"); }
#endif

}  // namespace

}  // namespace diffci
