#include "kernel/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace diffci {

namespace {

// Bitwise equality, so that -0.0 and 0.0 are told apart.
bool same_bits(double a, double b) {
  std::uint64_t x;
  std::uint64_t y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

// The delta grid: the double nearest to -0.9995 + k / 1000. The quotient of
// two exact integers is correctly rounded, so this is that nearest double.
[[maybe_unused]] double grid_delta(int k) { return -(1999 - 2 * k) / 2000.0; }

struct RoundCase {
  double value;
  int digits;
  double expected;
};

TEST(RoundDecimalsTest, DecidesOnTheSeventeenDigitRendering) {
  const RoundCase cases[] = {
      // 0.93649999999999999911... renders as 0.93650000000000000.
      {0.9365, 3, 0.937},
      {-0.9365, 3, -0.937},
      // 0.94999999999999995559... renders as 0.94999999999999996.
      {0.95, 1, 0.9},
      {-0.95, 1, -0.9},
      // -0.99950000000000005507... lies beyond the half anyway.
      {-0.9995, 3, -1.0},
      {0.9995, 3, 1.0},
      {0.0005, 3, 0.001},
      {-0.0005, 3, -0.001},
  };
  for (const RoundCase& c : cases) {
    EXPECT_TRUE(same_bits(round_decimals(c.value, c.digits), c.expected))
        << c.value << " to " << c.digits << " places gave "
        << round_decimals(c.value, c.digits);
  }
}

TEST(RoundDecimalsTest, HalvesGoAwayFromZero) {
  const RoundCase cases[] = {
      {0.0625, 3, 0.063}, {-0.0625, 3, -0.063}, {0.125, 2, 0.13},
      {-0.125, 2, -0.13}, {0.5, 0, 1.0},        {-0.5, 0, -1.0},
      {2.5, 0, 3.0},      {-2.5, 0, -3.0},      {0.4, 0, 0.0},
      {1.5, 0, 2.0},      {0.0624, 3, 0.062},   {-0.0626, 3, -0.063},
  };
  for (const RoundCase& c : cases) {
    EXPECT_TRUE(same_bits(round_decimals(c.value, c.digits), c.expected))
        << c.value << " to " << c.digits << " places gave "
        << round_decimals(c.value, c.digits);
  }
}

TEST(RoundDecimalsTest, NegativeDigitsRoundToTensAndHundreds) {
  const RoundCase cases[] = {
      {1234.5, -2, 1200.0}, {62.5, -2, 100.0},   {12.5, -2, 0.0},
      {-1234.5, -2, -1200.0}, {-62.5, -2, -100.0}, {45.0, -1, 50.0},
      {44.9, -1, 40.0},     {99999.0, -3, 100000.0},
  };
  for (const RoundCase& c : cases) {
    EXPECT_TRUE(same_bits(round_decimals(c.value, c.digits), c.expected))
        << c.value << " to " << c.digits << " places gave "
        << round_decimals(c.value, c.digits);
  }
}

TEST(RoundDecimalsTest, ValuesFarBelowTheLastPlaceGiveZero) {
  EXPECT_TRUE(same_bits(round_decimals(0.00001, 3), 0.0));
  EXPECT_TRUE(same_bits(round_decimals(0.0001, 3), 0.0));
  EXPECT_TRUE(same_bits(round_decimals(0.00049, 3), 0.0));
  EXPECT_TRUE(same_bits(round_decimals(1e-300, 15), 0.0));
  EXPECT_TRUE(same_bits(round_decimals(0.0, 3), 0.0));
  EXPECT_TRUE(same_bits(round_decimals(0.3, 0), 0.0));
  // A zero has no sign among the digits; the result is +0.
  EXPECT_TRUE(same_bits(round_decimals(-0.0, 3), 0.0));
  // A negative value too small for the places kept keeps its sign, whether
  // the text is "-.00000" or a bare "-".
  EXPECT_TRUE(same_bits(round_decimals(-0.00001, 3), -0.0));
  EXPECT_TRUE(same_bits(round_decimals(-0.3, 0), -0.0));
}

TEST(RoundDecimalsTest, PlacesOutsideTheRangeLeaveTheValue) {
  const double values[] = {0.9365, -0.12345678901234567, 1234.5, 1e-300,
                           -7.25e200};
  for (double x : values) {
    EXPECT_TRUE(same_bits(round_decimals(x, 16), x)) << x;
    EXPECT_TRUE(same_bits(round_decimals(x, -16), x)) << x;
    EXPECT_TRUE(same_bits(round_decimals(x, 1000), x)) << x;
    EXPECT_TRUE(same_bits(round_decimals(x, -1000), x)) << x;
  }
  // The ends of the range still round.
  EXPECT_TRUE(same_bits(round_decimals(0.1234567890123456789, 15),
                        0.123456789012346));
  EXPECT_TRUE(same_bits(round_decimals(1.5e15, -15), 2e15));
  EXPECT_TRUE(std::isnan(round_decimals(std::nan(""), 3)));
  EXPECT_TRUE(same_bits(round_decimals(-HUGE_VAL, 3), -HUGE_VAL));
}

TEST(RoundDecimalsTest, Identities) {
  std::mt19937_64 rng(20240601);
  std::uniform_real_distribution<double> spread(-1000.0, 1000.0);
  for (int i = 0; i < 20000; ++i) {
    const double x = spread(rng);
    const int digits = static_cast<int>(rng() % 13) - 3;
    const double r = round_decimals(x, digits);
    // Half-up in magnitude is symmetric under negation.
    EXPECT_TRUE(same_bits(round_decimals(-x, digits), -r)) << x;
    // A rounded value is its own rounding (a -0.0 comes back as 0.0).
    EXPECT_EQ(round_decimals(r, digits), r) << x;
    // It lies within half a unit of the last place.
    EXPECT_LE(std::fabs(r - x), 0.5 * std::pow(10.0, -digits) * (1 + 1e-9))
        << x << " to " << digits;
  }
  // Multiples of the last place are fixed points.
  for (int k = -3000; k <= 3000; ++k) {
    EXPECT_TRUE(same_bits(round_decimals(k / 1000.0, 3), k / 1000.0)) << k;
  }
}

#if defined(__GLIBC__)
// Rounds the 17-significant-digit rendering of `value` half-up to three
// places by integer arithmetic on its digits. glibc's "%.16e" is the
// correctly rounded 17-digit rendering; it differs from the truncate-at-18
// rule only when the exact tail is exactly one half, which no double between
// 0.0005 and 1 has (their expansions run far past 18 digits).
double reference_round3(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.16e", value);
  const bool negative = text[0] == '-';
  const char* p = text + (negative ? 1 : 0);
  std::uint64_t mantissa = static_cast<std::uint64_t>(p[0] - '0');
  for (int i = 2; i < 18; ++i) {
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(p[i] - '0');
  }
  const int exponent = std::atoi(p + 19);
  // |value| = mantissa x 10^(exponent - 16); thousandths = mantissa x
  // 10^(exponent - 13), a division for every exponent below 13.
  const int drop = 13 - exponent;
  if (drop <= 0 || drop > 19) return NAN;
  std::uint64_t unit = 1;
  for (int i = 0; i < drop; ++i) unit *= 10;
  std::uint64_t thousandths = mantissa / unit;
  if (mantissa % unit >= unit - mantissa % unit) ++thousandths;  // >= half
  char back[64];
  std::snprintf(back, sizeof back, "%s%llue-3", negative ? "-" : "",
                static_cast<unsigned long long>(thousandths));
  return std::strtod(back, nullptr);
}

TEST(RoundDecimalsTest, DeltaGridAgreesWithRenderedDecimalRounding) {
  int decided_by_rendering = 0;
  for (int k = 0; k < 1000; ++k) {
    for (double delta : {grid_delta(k), -grid_delta(k)}) {
      const double expected = reference_round3(delta);
      const double got = round_decimals(delta, 3);
      EXPECT_TRUE(same_bits(got, expected))
          << "delta " << delta << " gave " << got << ", expected " << expected;
      // glibc's "%.3f" rounds the exact binary value half to even.
      char exact[32];
      std::snprintf(exact, sizeof exact, "%.3f", delta);
      if (!same_bits(std::strtod(exact, nullptr), got)) ++decided_by_rendering;
    }
  }
  // The rendering, not the exact value, decides about one grid value in
  // twelve, so the comparison above is not vacuous.
  EXPECT_GT(decided_by_rendering, 100);
}
#endif

// Tests of the digit cut.

struct CutCase {
  double value;
  int count;
  const char* digits;
  int position;
  bool negative;
};

TEST(FixedDigitsTest, CutsAndRoundsTheSignificantDigits) {
  const CutCase cases[] = {
      // The texts built from these: -1.000, .937, -.001, 1200, 00, .00000.
      {-0.9995, 3, "1000", 1, true},
      {0.9365, 3, "937", 0, false},
      {-0.0005, 3, "1", -2, true},
      {1234.5, -2, "12", 4, false},
      {12.5, -2, "", 2, false},
      {0.00001, 3, "", -4, false},
      {0.00001, -1, "", -4, false},
      // Nothing taken: a first digit of 5 or more gives "1" one place up.
      {0.5, 0, "1", 1, false},
      {0.4, 0, "", 0, false},
      {62.5, -2, "1", 3, false},
      // Zeros past the end of the digits; the digit after them is below 5.
      {0.5, 4, "5000", 0, false},
      {12.0, 2, "1200", 2, false},
      // Zero of either sign is the digit 0 at position 0, not negative.
      {0.0, 3, "000", 0, false},
      {-0.0, 3, "000", 0, false},
      {0.0, -1, "", 0, false},
      // A carry through nines.
      {0.0999, 3, "100", 0, false},
      {9.96, 1, "100", 2, false},
  };
  for (const CutCase& c : cases) {
    const FixedDigits cut = fixed_digits(c.value, c.count);
    EXPECT_EQ(cut.digits, c.digits) << c.value << ", " << c.count;
    EXPECT_EQ(cut.position, c.position) << c.value << ", " << c.count;
    EXPECT_EQ(cut.negative, c.negative) << c.value << ", " << c.count;
  }
}

TEST(FixedDigitsTest, EighteenthDigitDecidesSeventeen) {
  // 1 + 2^-17 = 1.00000762939453125 exactly: a tail of exactly one half at
  // the 18th digit goes up, where round-half-even would keep ...312.
  FixedDigits cut = fixed_digits(1.0 + 1.0 / 131072.0, 16);
  EXPECT_EQ(cut.digits, "10000076293945313");
  EXPECT_EQ(cut.position, 1);

  // 0.74007259272575165454...: the 18th digit is 4, so the digits stay at
  // ...165, although rounding first to 18 digits (...1655) would give ...166.
  cut = fixed_digits(0.7400725927257517, 17);
  EXPECT_EQ(cut.digits, "74007259272575165");
  EXPECT_EQ(cut.position, 0);

  // The double 1e-14 is 0.99999999999999999881...e-14: seventeen nines and
  // an 8 carry out of the first digit into 1e-14 itself, one place up.
  cut = fixed_digits(1e-14, 14);
  EXPECT_EQ(cut.digits, "1");
  EXPECT_EQ(cut.position, -13);
  cut = fixed_digits(1e-14, 30);
  EXPECT_EQ(cut.digits, std::string("1") + std::string(16, '0'));
  EXPECT_EQ(cut.position, -13);

  // 0.1000000000000000055511...: the 18th digit 5 lifts the 17th, so the
  // rendering is 0.10000000000000001.
  cut = fixed_digits(0.1, 20);
  EXPECT_EQ(cut.digits, "10000000000000001000");
  EXPECT_EQ(cut.position, 0);
}

TEST(FixedDigitsTest, LongCutsAreCappedAt347Digits) {
  FixedDigits cut = fixed_digits(1.0, 400);
  EXPECT_EQ(cut.digits.size(), 347u);
  EXPECT_EQ(cut.digits, std::string("1") + std::string(346, '0'));
  EXPECT_EQ(cut.position, 1);

  // The smallest subnormal, 4.94065645841246544...e-324, has its first
  // digit 324 places after the point.
  cut = fixed_digits(std::nextafter(0.0, 1.0), 347);
  EXPECT_EQ(cut.digits, "494065645841246540000000");
  EXPECT_EQ(cut.position, -323);

  cut = fixed_digits(-1.7976931348623157e308, 0);
  EXPECT_EQ(cut.digits.size(), 309u);
  EXPECT_EQ(cut.digits.substr(0, 18), "179769313486231570");
  EXPECT_EQ(cut.position, 309);
  EXPECT_TRUE(cut.negative);
  EXPECT_TRUE(same_bits(round_decimals(-1.7976931348623157e308, 0),
                        -1.7976931348623157e308));
}

#if defined(__GLIBC__)
// glibc prints doubles exactly at any precision; the rule applied to its
// digits must give what the library computes from its own conversion.
TEST(FixedDigitsTest, SignificantDigitsAgreeWithExactExpansion) {
  std::mt19937_64 rng(7);
  std::string text(900, '\0');
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v) || v == 0.0) continue;
    const int written =
        std::snprintf(&text[0], text.size(), "%.766e", std::fabs(v));
    ASSERT_GT(written, 0);
    std::string expansion = text.substr(0, 1) + text.substr(2, 17);
    int position = std::atoi(text.c_str() + text.find('e') + 1) + 1;
    const bool up = expansion[17] >= '5';
    expansion.resize(17);
    if (up) {
      int j = 16;
      while (j >= 0 && expansion[j] == '9') expansion[j--] = '0';
      if (j < 0) {
        expansion.insert(expansion.begin(), '1');
        ++position;
      } else {
        ++expansion[j];
      }
    }
    expansion.erase(expansion.find_last_not_of('0') + 1);

    // 17 - position places keep exactly the 17 digits.
    FixedDigits cut = fixed_digits(v, 17 - position);
    cut.digits.erase(cut.digits.find_last_not_of('0') + 1);
    EXPECT_EQ(cut.digits, expansion) << text.substr(0, 30);
    EXPECT_EQ(cut.position, position) << text.substr(0, 30);
    EXPECT_EQ(cut.negative, v < 0.0);
  }
}
#endif

}  // namespace

}  // namespace diffci
