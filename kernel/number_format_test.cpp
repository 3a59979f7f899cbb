#include "kernel/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "kernel/rounding.h"

namespace diffci {

namespace {

struct FormatCase {
  double value;
  const char* text;
};

TEST(FormatGeneralTest, PlainForm) {
  const FormatCase cases[] = {
      {-1.0, "-1"},        {-0.937, "-0.937"},   {-0.5, "-0.5"},
      {0.063, "0.063"},    {1.0, "1"},           {0.001, "0.001"},
      {-0.999, "-0.999"},  {0.0001, "0.0001"},   {100000.0, "100000"},
      {123456.0, "123456"}, {12.5, "12.5"},      {1234567e-6, "1.23457"},
      {0.000123456789, "0.000123457"},           {-99.0, "-99"},
      {999999.4, "999999"}, {0.1, "0.1"},        {1.0 / 3.0, "0.333333"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(format_general(c.value), c.text) << c.value;
  }
}

TEST(FormatGeneralTest, ExponentFormHasSignAndThreeDigits) {
  const FormatCase cases[] = {
      {1e-05, "1e-005"},
      {-1e-05, "-1e-005"},
      {123456789.0, "1.23457e+008"},
      {1e6, "1e+006"},
      {-2.5e6, "-2.5e+006"},
      {1.5e-300, "1.5e-300"},
      {1e100, "1e+100"},
      {9.87654321e-5, "9.87654e-005"},
      {1.7976931348623157e308, "1.79769e+308"},
      {std::nextafter(0.0, 1.0), "4.94066e-324"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(format_general(c.value), c.text) << c.value;
  }
}

TEST(FormatGeneralTest, RoundsHalfUpFromTheSeventeenDigitRendering) {
  const FormatCase cases[] = {
      // 0.12345649999999999679... renders as 0.12345650000000000.
      {0.1234565, "0.123457"},
      {-0.1234565, "-0.123457"},
      // An exact half goes up, not to even.
      {100000.5, "100001"},
      {0.5000005, "0.5"},  // 0.50000049999999995887 renders below the half
      // The rounding carries into the next power of ten, and so the form.
      {999999.5, "1e+006"},
      {9.999995e-5, "0.0001"},
      // 99999.949999999997089... renders as 99999.949999999997, below.
      {99999.95, "99999.9"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(format_general(c.value), c.text) << c.value;
  }
}

TEST(FormatGeneralTest, ZeroAndNonFinite) {
  EXPECT_EQ(format_general(0.0), "0");
  EXPECT_EQ(format_general(-0.0), "0");
  EXPECT_EQ(format_general(round_decimals(-0.00001, 3)), "0");
  EXPECT_EQ(format_general(HUGE_VAL), "inf");
  EXPECT_EQ(format_general(-HUGE_VAL), "-inf");
  EXPECT_EQ(format_general(std::nan("")), "nan");
}

// The short way covers the doubles m / 1000 for |m| <= 1000 and nothing
// else, so these cases hold every value it writes; their neighbours and
// the zeros go the full way or to the same text.
TEST(FormatGeneralTest, WholeThousandthsAsInFull) {
  for (int m = -1000; m <= 1000; ++m) {
    const double v = m / 1000.0;
    EXPECT_EQ(format_general(v), format_general_in_full(v)) << m;
    for (double toward : {-HUGE_VAL, HUGE_VAL}) {
      const double near = std::nextafter(v, toward);
      EXPECT_EQ(format_general(near), format_general_in_full(near)) << m;
    }
  }
  EXPECT_EQ(format_general(-0.0), format_general_in_full(-0.0));
}

#if defined(__GLIBC__)
std::string glibc_general(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The bounds of the report: multiples of 0.001 from -1 to 1, as rounding
// to three places gives them. glibc formats from the exact value, which is
// never near a sixth-digit half for these, so it must agree byte for byte.
TEST(FormatGeneralTest, ReportBoundsAgreeWithGlibc) {
  for (int k = -1000; k <= 1000; ++k) {
    const double bound = round_decimals(k / 1000.0, 3);
    EXPECT_EQ(format_general(bound), glibc_general(bound)) << k;
  }
}

// Exponent digits without leading zeros, for comparing against glibc's
// two-digit minimum.
std::string short_exponent(std::string text) {
  const std::size_t mark = text.find('e');
  if (mark == std::string::npos) return text;
  std::size_t first = mark + 2;
  while (first + 1 < text.size() && text[first] == '0') ++first;
  return text.substr(0, mark + 2) + text.substr(first);
}

// Random bit patterns almost never put the exact value at a sixth-digit
// half where its 17-digit rendering would round differently, so both
// conversions agree apart from the exponent width.
TEST(FormatGeneralTest, RandomDoublesAgreeWithGlibcUpToExponentWidth) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 50000; ++i) {
    const std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    const std::string ours = format_general(v);
    EXPECT_EQ(short_exponent(ours), short_exponent(glibc_general(v))) << ours;
    const std::size_t mark = ours.find('e');
    if (mark != std::string::npos) {
      EXPECT_GE(ours.size() - mark, 5u) << ours;
    }
  }
}
#endif

}  // namespace

}  // namespace diffci
