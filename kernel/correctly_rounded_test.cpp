#include "kernel/correctly_rounded.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "kernel/exact_evaluation.h"
#include "kernel/factutil.h"
#include "region/grid.h"

#ifdef DIFFCI_HAVE_MPFR
#include "tests/grid_bases.h"
#include "tests/mpfr_oracle.h"
#endif

namespace diffci {

namespace {

// Identities that hold exactly whatever the oracle: exact powers, the
// values fixed by definition, and the tie rule at exact midpoints.
TEST(CorrectlyRounded, ExactValuesAndTies) {
  for (int k = 0; k <= 1074; ++k) ASSERT_EQ(cr_pow(0.5, k), std::ldexp(1.0, -k)) << k;
  EXPECT_EQ(cr_pow(0.5, 1075), 0.0);  // exactly half the smallest subnormal: to even, 0
  EXPECT_EQ(cr_pow(0.5, 2000), 0.0);
  EXPECT_EQ(cr_pow_scaled(0.5, 5000).exponent, -5000);
  EXPECT_EQ(cr_pow_scaled(0.5, 5000).mantissa, 1.0);
  // (1 - 2^-27)^2 = 1 - 2^-26 + 2^-54 lies exactly between two doubles; the
  // even one is 1 - 2^-26.
  const double a = 1.0 - 0x1p-27;
  EXPECT_EQ(cr_pow(a, 2), 1.0 - 0x1p-26);
  EXPECT_EQ(cr_pow(-a, 2), 1.0 - 0x1p-26);
  // (1 + 2^-27)^2 = 1 + 2^-26 + 2^-54: below the midpoint 1 + 2^-26 + 2^-53.
  EXPECT_EQ(cr_pow(1.0 + 0x1p-27, 2), 1.0 + 0x1p-26);
  // 3^34 = 16677181699666569 needs 54 bits: 0.75^34 = 3^34 2^-68 is a
  // midpoint, and the even neighbour is 16677181699666568 2^-68.
  EXPECT_EQ(cr_pow(0.75, 34), std::ldexp(16677181699666568.0, -68));
  for (double base : {0.0, -0.0, 1.0, -1.0, 0.37}) {
    EXPECT_EQ(cr_pow(base, 0), 1.0);
  }
  EXPECT_EQ(cr_pow(0.0, 3), 0.0);
  EXPECT_TRUE(std::signbit(cr_pow(-0.0, 3)));
  EXPECT_FALSE(std::signbit(cr_pow(-0.0, 4)));
  EXPECT_EQ(cr_pow(-1.0, 7), -1.0);
  EXPECT_EQ(cr_pow(-0.5, 3), -0.125);
  EXPECT_EQ(cr_log(1.0), 0.0);
  EXPECT_EQ(cr_exp(0.0), 1.0);
  EXPECT_EQ(cr_exp(0x1p-60), 1.0);
  EXPECT_EQ(cr_exp(-0x1p-54), 1.0);  // 1 - 2^-54 + 2^-109: just above the midpoint below 1
  EXPECT_EQ(cr_exp(-0x1p-53), 1.0 - 0x1p-53);
  EXPECT_EQ(cr_exp(800.0), INFINITY);
  EXPECT_EQ(cr_exp(-800.0), 0.0);
}

// Every row value is the single power: one algorithm's bits against the
// other's, across the fallback and the subnormal ranges.
TEST(CorrectlyRounded, RowsEqualSinglePowers) {
  std::vector<ScaledDouble> row(1201);
  for (double base : {0.75, 0.3, 1e-5, 0.9995, 1.0 - 0x1p-27, -0.6, 1.0000000000000002, 3.0, 0.0, 1.0}) {
    cr_power_row(base, 0, 1201, row.data());
    for (int k = 0; k <= 1200; ++k) {
      const ScaledDouble s = cr_pow_scaled(base, k);
      ASSERT_EQ(row[k].mantissa, s.mantissa) << base << " " << k;
      ASSERT_EQ(row[k].exponent, s.exponent) << base << " " << k;
    }
    // Rows of any start and length, split into pieces or not, and by the
    // portable products alone, take the same values.
    const int ranges[][2] = {{700, 1201}, {0, 1},     {0, 95},    {0, 96},   {0, 97},     {13, 211},
                             {1, 1201},   {1199, 1201}, {0, 101}, {5, 200}, {0, 203}, {40, 107}};
    for (const auto& r : ranges) {
      std::vector<ScaledDouble> part(1201), portable(1201);
      cr_power_row(base, r[0], r[1], part.data());
      cr_power_row_portable(base, r[0], r[1], portable.data());
      for (int k = r[0]; k < r[1]; ++k) {
        ASSERT_EQ(part[k].mantissa, row[k].mantissa) << base << " " << k << " from " << r[0];
        ASSERT_EQ(part[k].exponent, row[k].exponent) << base << " " << k << " from " << r[0];
        ASSERT_EQ(portable[k].mantissa, row[k].mantissa) << base << " " << k << " from " << r[0];
        ASSERT_EQ(portable[k].exponent, row[k].exponent) << base << " " << k << " from " << r[0];
      }
    }
  }
}

#ifdef DIFFCI_HAVE_MPFR

using oracle::same_bits;

// Rows k <= 1000 of the grid's bases (p1, p2, 1 - p1, 1 - p2 at every
// nuisance point of a sample of deltas), against MPFR at an unbounded
// exponent.
TEST(CorrectlyRoundedMpfr, PowerRowsOfGridBases) {
  oracle::ExponentRange range(false);
  std::vector<ScaledDouble> row(1001), portable(1001);
  long checked = 0;
  for (double base : grid_bases(0, 37)) {
    cr_power_row(base, 0, 1001, row.data());
    cr_power_row_portable(base, 0, 1001, portable.data());
    for (int x = 0; x <= 1000; ++x) {
      ASSERT_TRUE(same_bits(row[x], oracle::pow_scaled(base, x))) << base << "^" << x;
      ASSERT_TRUE(same_bits(portable[x], row[x])) << base << "^" << x;
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000000);
}

// Every value of the grid's rows k <= 1000 that the double-double bound could
// not decide (found by the full sweep, tests/kernel_sweep): exact midpoints
// such as 0.1875^34 and values within about 2^-50 units of one. Each must
// take the exact side, and come out as MPFR has it.
TEST(CorrectlyRoundedMpfr, PowerRowsWhereTheBoundDoesNotDecide) {
  oracle::ExponentRange range(false);
  struct Case {
    double base;
    int k;
  };
  const Case cases[] = {
      {0x1.103afb7e90ff9p-1, 597}, {0x1.15d867c3ece28p-4, 311}, {0x1.192940a8856ap-4, 75}, {0x1.192940a8856ap-5,
      75}, {0x1.2820c49ba5e36p-2, 973}, {0x1.2c80ea8cc5e6cp-1, 329}, {0x1.2d33c8ff1f4e2p-2, 234}, {0x1.2p-1, 17},
      {0x1.2p-2, 17}, {0x1.2p-3, 17}, {0x1.2p-4, 17}, {0x1.2p-5, 17}, {0x1.322d0e560418cp-3, 757},
      {0x1.38fd526482712p-2, 615}, {0x1.3f645a1cac084p-2, 935}, {0x1.4p-1, 23}, {0x1.4p-2, 23},
      {0x1.564b54ae2b467p-1, 124}, {0x1.7a9c4b73dfa9dp-2, 679}, {0x1.7a9c4b73dfa9dp-3, 679},
      {0x1.7cdf012345679p-2, 751}, {0x1.7cdf012345679p-3, 751}, {0x1.82p-1, 7}, {0x1.87b272f608771p-1, 529},
      {0x1.8916872b020c4p-1, 974}, {0x1.8cp-2, 8}, {0x1.8p-2, 34}, {0x1.8p-3, 34}, {0x1.8p-4, 34}, {0x1.8p-5, 34},
      {0x1.8p-6, 34}, {0x1.92952480a99f6p-1, 988}, {0x1.94p-1, 8}, {0x1.9b450239e0d5bp-2, 130},
      {0x1.a1196b56dbfaap-2, 13}, {0x1.a1b4e81b4e81bp-2, 408}, {0x1.a2p-1, 7}, {0x1.a4f3faa84acbfp-1, 962},
      {0x1.a4f3faa84acbfp-2, 962}, {0x1.a4f3faa84acbfp-3, 962}, {0x1.abfb15b573eacp-1, 722}, {0x1.acp-1, 8},
      {0x1.b75e802572fbp-1, 806}, {0x1.c06b3da04d73ap-1, 869}, {0x1.c3f4d43f4d44p-1, 825}, {0x1.c449ba5e353f8p-1,
      734}, {0x1.c6ef6e08907a2p-1, 468}, {0x1.c6fc325281511p-2, 370}, {0x1.cc226809d4952p-1, 711}, {0x1.cp-2, 19},
      {0x1.dd70a3d70a3d8p-2, 975}, {0x1.dd70a3d70a3d8p-4, 975}, {0x1.dp-1, 11}, {0x1.e8p-1, 9}, {0x1.f8p-2, 9},
      {0x1.f8p-3, 9}, {0x1.f94d242e6bdc4p-3, 736}
  };
  std::vector<ScaledDouble> row(1001);
  for (const Case& c : cases) {
    const long before = cr_fallbacks();
    cr_power_row(c.base, 0, c.k + 1, row.data());
    EXPECT_GT(cr_fallbacks(), before) << c.base << "^" << c.k;
    ASSERT_TRUE(same_bits(row[c.k], oracle::pow_scaled(c.base, static_cast<unsigned long>(c.k)))) << c.base << "^" << c.k;
  }
}

// Hard cases: exact midpoints, values next to them, subnormal and zero
// results, every integral base's small powers.
TEST(CorrectlyRoundedMpfr, PowerHardCases) {
  oracle::ExponentRange range(true);
  std::vector<double> bases = {0.75, 0.625, 0.875, 0.375, 0.5, 0.3, 0.0001, 0.999, 1.5, -0.75, 3.0, 10.0};
  for (int k = 1; k <= 40; ++k) {
    const double b = 1.0 - std::ldexp(1.0, -k);
    bases.push_back(b);
    bases.push_back(std::nextafter(b, 0.0));
    bases.push_back(std::nextafter(b, 1.0));
    bases.push_back(1.0 + std::ldexp(1.0, -k));
  }
  for (double b : bases) {
    for (int k = 0; k <= 1100; ++k) {
      ASSERT_TRUE(same_bits(cr_pow(b, k), oracle::pow(b, static_cast<unsigned long>(k)))) << b << "^" << k;
    }
  }
}

// exp at every log_choose(n, x) for n <= 2000: the binomial coefficients.
TEST(CorrectlyRoundedMpfr, ExpOfEveryLogChoose) {
  oracle::ExponentRange range(false);
  for (int n = 0; n <= 2000; ++n) {
    std::vector<ScaledDouble> choose;
    binomial_coefficients(n, &choose);
    for (int x = 0; x <= n; ++x) {
      ASSERT_TRUE(same_bits(choose[x], oracle::exp_scaled(log_choose(n, x)))) << n << " " << x;
    }
  }
}

TEST(CorrectlyRoundedMpfr, LogOfEveryInteger) {
  oracle::ExponentRange range(true);
  for (int i = 1; i <= 1000000; ++i) {
    const double x = static_cast<double>(i);
    ASSERT_TRUE(same_bits(cr_log(x), oracle::log(x))) << i;
  }
}

// Random arguments over the whole range, subnormal inputs and results, and
// the exact evaluations on their own (the fast path decides nearly all of
// the values above, so the slow one is compared here directly).
TEST(CorrectlyRoundedMpfr, RandomArgumentsAndTheExactSide) {
  oracle::ExponentRange range(true);
  std::mt19937_64 rng(20261222);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 20000; ++i) {
    const double x = std::ldexp(1.0 + unit(rng), static_cast<int>(rng() % 2098) - 1074);
    ASSERT_TRUE(same_bits(cr_log(x), oracle::log(x))) << x;
    const double y = (unit(rng) - 0.5) * 1500.0;
    ASSERT_TRUE(same_bits(cr_exp(y), oracle::exp(y))) << y;
    const double b = unit(rng);
    const int k = static_cast<int>(rng() % 1500);
    ASSERT_TRUE(same_bits(cr_pow(b, k), oracle::pow(b, static_cast<unsigned long>(k)))) << b << "^" << k;
  }
  for (double x : {0x1p-1074, 0x1.8p-1070, 1e-310, 0x1.fffffffffffffp+1023, 1.0 + 0x1p-52, 1.0 - 0x1p-53}) {
    EXPECT_TRUE(same_bits(cr_log(x), oracle::log(x))) << x;
  }
  for (double y : {-745.1, -744.4, -708.4, -709.1, 709.7, 0x1p-55, -0x1p-55, 1e-300}) {
    EXPECT_TRUE(same_bits(cr_exp(y), oracle::exp(y))) << y;
  }
  for (int i = 0; i < 300; ++i) {
    const double x = std::ldexp(1.0 + unit(rng), static_cast<int>(rng() % 200) - 100);
    ASSERT_TRUE(same_bits(mp::to_double(mp::exact_log(x)), oracle::log(x))) << x;
    const double y = (unit(rng) - 0.5) * 1400.0;
    ASSERT_TRUE(same_bits(mp::to_double(mp::exact_exp(y, mp::Format::binary64)), oracle::exp(y))) << y;
    const double b = unit(rng);
    const int k = static_cast<int>(rng() % 3000);
    ASSERT_TRUE(same_bits(mp::to_double(mp::exact_power(b, k, mp::Format::binary64)),
                          oracle::pow(b, static_cast<unsigned long>(k))))
        << b << "^" << k;
  }
}

// The probabilities themselves against binomial_pmf on MPFR's functions, at
// sizes where the plain doubles overflowed or underflowed.
TEST(CorrectlyRoundedMpfr, BinomialProbabilities) {
  for (int n : {0, 1, 80, 499, 500, 1029, 1030, 1100, 2000, 5000}) {
    std::vector<ScaledDouble> choose;
    binomial_coefficients(n, &choose);
    std::vector<double> row(n + 1);
    for (double p : {0.0, 1.0, 0.0005, 0.0302, 0.37, 0.5, 0.9995}) {
      binomial_row(n, p, choose.data(), row.data(), 1);
      for (int x = 0; x <= n; x += (n > 600 ? 7 : 1)) {
        ASSERT_TRUE(same_bits(row[x], oracle::binomial_pmf(n, p, x))) << n << " " << p << " " << x;
      }
    }
  }
}

#else

TEST(CorrectlyRoundedMpfr, SkippedWithoutMpfr) { GTEST_SKIP() << "MPFR is not available in this build"; }

#endif

}  // namespace

}  // namespace diffci
