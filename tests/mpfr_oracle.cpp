#include "tests/mpfr_oracle.h"

#include <cstring>
#include <vector>

namespace oracle {

namespace {

// ln(i!) as the kernel defines it (a running sum of logs below 500, the
// Stirling series above), with MPFR's log in place of the kernel's.
double log_gamma(double x) {
  if (!(x > 0.0)) return 0.0;
  double z = x;
  double shift = 0.0;
  if (z < 7.0) {
    double prod = z;
    z = z + 1.0;
    while (z < 7.0) {
      prod = prod * z;
      z = z + 1.0;
    }
    shift = -oracle::log(prod);
  }
  const double w = 1.0 / (z * z);
  const double series =
      (((-0.000595238095238 * w + 0.000793650793651) * w - 0.002777777777778) * w + 0.083333333333333) / z;
  return ((oracle::log(z) * (z - 0.5) + shift) - z + 0.918938533204673) + series;
}

double log_factorial(int i) {
  static const std::vector<double> table = [] {
    ExponentRange range(true);
    std::vector<double> t(500, 0.0);
    double s = 0.0;
    for (int k = 2; k < 500; ++k) {
      s = s + oracle::log(static_cast<double>(k));
      t[k] = s;
    }
    return t;
  }();
  if (i < 500) return table[i];
  ExponentRange range(true);
  return log_gamma(static_cast<double>(i + 1));
}

}  // namespace

double binomial_pmf(int n, double p, int x) {
  if (x < 0 || x > n) return 0.0;
  const double lc = log_factorial(n) - (log_factorial(x) + log_factorial(n - x));
  Number a, c, pp, qq, t, r;
  {
    ExponentRange range(false);
    mpfr_set_d(a.get(), lc, MPFR_RNDN);
    mpfr_exp(c.get(), a.get(), MPFR_RNDN);
    mpfr_set_d(a.get(), p, MPFR_RNDN);
    mpfr_pow_ui(pp.get(), a.get(), static_cast<unsigned long>(x), MPFR_RNDN);
    mpfr_set_d(a.get(), 1.0 - p, MPFR_RNDN);
    mpfr_pow_ui(qq.get(), a.get(), static_cast<unsigned long>(n - x), MPFR_RNDN);
    mpfr_mul(t.get(), pp.get(), c.get(), MPFR_RNDN);
  }
  // The last product rounded once into binary64: exact at 106 bits, then
  // rounded to the bits binary64 has at its magnitude (fewer below 2^-1022).
  ExponentRange range(false);
  Number exact;
  mpfr_set_prec(exact.get(), 106);
  mpfr_mul(exact.get(), qq.get(), t.get(), MPFR_RNDN);
  if (mpfr_zero_p(exact.get())) return mpfr_get_d(exact.get(), MPFR_RNDN);
  const long top = static_cast<long>(mpfr_get_exp(exact.get())) - 1;  // value in [2^top, 2^(top + 1))
  const long bits = top >= -1022 ? 53 : top + 1075;
  const bool negative = mpfr_signbit(exact.get()) != 0;
  if (bits <= 0) {
    // [2^-1075, 2^-1074) rounds up unless it is exactly the half; below, to 0.
    const bool half_or_less = bits < 0 || mpfr_cmp_si_2exp(exact.get(), negative ? -1 : 1, -1075) == 0;
    const double v = half_or_less ? 0.0 : std::ldexp(1.0, -1074);
    return negative ? -v : v;
  }
  mpfr_prec_round(exact.get(), bits, MPFR_RNDN);
  return mpfr_get_d(exact.get(), MPFR_RNDN);
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_bits(const ScaledDouble& a, const ScaledDouble& b) {
  return same_bits(a.mantissa, b.mantissa) && a.exponent == b.exponent;
}

}  // namespace oracle
