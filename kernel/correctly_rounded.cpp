#include "kernel/correctly_rounded.h"

#include <atomic>
#include <cassert>
#include <cmath>
#include <limits>

#include "kernel/double_double.h"
#include "kernel/exact_evaluation.h"
#include "kernel/power_chain.h"


namespace diffci {

using namespace power_chain;

namespace {

std::atomic<long> fallbacks{0};

// ln 2 as the sum of three doubles; what they leave out is below 2^-163.
constexpr double LN2_HI = 0x1.62e42fefa39efp-1;
constexpr double LN2_LO = 0x1.abc9e3b39803fp-56;
constexpr double LN2_LO2 = 0x1.7b57a079a1934p-111;
constexpr double SQRT2 = 1.4142135623730951;

ScaledDouble to_scaled(const mp::Rounded& r) {
  if (r.m == 0) return {r.negative ? -0.0 : 0.0, 0};
  int bits = 0;
  for (std::uint64_t m = r.m; m != 0; m >>= 1) ++bits;
  // m < 2^53 is exact; scaling by 2^-(bits - 1) puts it into [1, 2).
  const double mantissa = static_cast<double>(r.m) * scaled::pow2(-(bits - 1));
  return {r.negative ? -mantissa : mantissa, r.t + bits - 1};
}

double scaled_to_double(const ScaledDouble& v) {
  return scaled::product_to_double(v.mantissa, 1.0, v.exponent);
}

// 1 / i! as double-doubles, i = 0..8 (i! exact in double).
struct ExpCoefficients {
  dd::Pair c[9];
  ExpCoefficients() {
    double f = 1.0;
    for (int i = 0; i <= 8; ++i) {
      if (i > 0) f *= i;
      c[i] = dd::div(1.0, f);
    }
  }
};

// 1 / (2n + 1) as double-doubles, n = 0..21.
struct AtanhCoefficients {
  dd::Pair c[22];
  AtanhCoefficients() {
    for (int n = 0; n < 22; ++n) c[n] = dd::div(1.0, 2.0 * n + 1.0);
  }
};

// exp(y) = 2^k (hi + lo) with hi in [1, 2), relative error below 2^-90.
// y - k ln 2 is formed from exact products against the three parts of ln 2
// (error below 2^-100 for |y| < 2^31); exp of it scaled by 2^-10 by eight
// terms of the Taylor series (truncation below 2^-110), then squared ten
// times, each squaring at most doubling the relative error of the small
// part (in all below 2^-99).
dd::Pair exp_dd(double y, std::int64_t* k_out) {
  static const ExpCoefficients coefficients;
  const double kd = std::floor(y * 1.4426950408889634 + 0.5);
  const dd::Pair p1 = dd::two_prod(kd, LN2_HI);
  const dd::Pair p2 = dd::two_prod(kd, LN2_LO);
  dd::Pair r = dd::two_sum(y, -p1.hi);
  r = dd::add(r, -p1.lo);
  r = dd::add(r, -p2.hi);
  r = dd::add(r, -p2.lo);
  r = dd::add(r, -(kd * LN2_LO2));
  const dd::Pair s{r.hi * 0x1p-10, r.lo * 0x1p-10};
  dd::Pair e = coefficients.c[8];
  for (int i = 7; i >= 1; --i) e = dd::add(dd::mul(e, s), coefficients.c[i]);
  e = dd::mul(e, s);  // exp(s) - 1
  for (int i = 0; i < 10; ++i) e = dd::add(dd::Pair{2.0 * e.hi, 2.0 * e.lo}, dd::mul(e, e));
  dd::Pair v = dd::fast_two_sum(1.0, e.hi);
  v = dd::fast_two_sum(v.hi, v.lo + e.lo);
  std::int64_t k = static_cast<std::int64_t>(kd);
  if (v.hi < 1.0) {
    v = {2.0 * v.hi, 2.0 * v.lo};
    --k;
  }
  *k_out = k;
  return v;
}
constexpr double EXP_EPS = 0x1p-90;

// log(x) for a normal x: x = m 2^e with m in [sqrt(1/2), sqrt(2)), log m =
// 2 atanh(s) with s = (m - 1) / (m + 1), |s| < 0.172, summed to s^43
// (truncation below 2^-110), plus e ln 2. The parts have the same sign or
// |e ln 2| >= 2 |log m|, so cancellation at most doubles the relative error
// of about 2^-98.
dd::Pair log_dd(double x) {
  static const AtanhCoefficients coefficients;
  ScaledDouble v = scaled::from_normal(x);
  double m = v.mantissa;
  std::int64_t e = v.exponent;
  if (m > SQRT2) {
    m *= 0.5;
    ++e;
  }
  const double num = m - 1.0;  // exact: m in [0.7, 1.5]
  const dd::Pair den = dd::two_sum(m, 1.0);
  const dd::Pair s = dd::div(num, den);
  const dd::Pair u = dd::mul(s, s);
  dd::Pair p = coefficients.c[21];
  for (int n = 20; n >= 0; --n) p = dd::add(dd::mul(p, u), coefficients.c[n]);
  dd::Pair log_m = dd::mul(s, p);
  log_m = {2.0 * log_m.hi, 2.0 * log_m.lo};
  if (e == 0) return log_m;
  const double ed = static_cast<double>(e);
  const dd::Pair t = dd::two_prod(ed, LN2_HI);
  const dd::Pair e_ln2 = dd::fast_two_sum(t.hi, t.lo + ed * LN2_LO);
  return dd::add(e_ln2, log_m);
}
constexpr double LOG_EPS = 0x1p-90;

}  // namespace

namespace power_chain {

// base^k where the value is fixed by definition (k = 0, base 0, +-1).
bool defined_power(double base, int k, ScaledDouble* out) {
  const bool odd = (k % 2) == 1;
  if (k == 0) {
    *out = {1.0, 0};
  } else if (base == 0.0) {
    *out = {std::signbit(base) && odd ? -0.0 : 0.0, 0};
  } else if (base == 1.0 || base == -1.0) {
    *out = {base < 0.0 && odd ? -1.0 : 1.0, 0};
  } else {
    return false;
  }
  return true;
}

ScaledDouble exact_power_scaled(double base, int k) {
  fallbacks.fetch_add(1, std::memory_order_relaxed);
  return to_scaled(mp::exact_power(base, k, mp::Format::unbounded53));
}

bool is_normal_finite(double v) { return std::isnormal(v); }

}  // namespace power_chain

long cr_fallbacks() { return fallbacks.load(std::memory_order_relaxed); }

double cr_log(double x) {
  assert(std::isfinite(x) && x > 0.0);
  if (x == 1.0) return 0.0;
  if (is_normal_finite(x)) {
    const dd::Pair v = log_dd(x);
    const ScaledDouble h = scaled::from_normal(v.hi);
    // Decide on the value scaled into [1, 2): same relative error.
    const dd::Pair w{h.mantissa, v.lo * scaled::pow2(-h.exponent)};
    if (decided(w, LOG_EPS)) return v.hi;
  }
  fallbacks.fetch_add(1, std::memory_order_relaxed);
  return mp::to_double(mp::exact_log(x));
}

ScaledDouble cr_exp_scaled(double y) {
  assert(std::isfinite(y) && std::fabs(y) < 2147483648.0);
  if (std::fabs(y) < 0x1p-60) return {1.0, 0};  // within 2^-59 of 1: rounds to 1
  std::int64_t k;
  const dd::Pair v = exp_dd(y, &k);
  if (decided(v, EXP_EPS)) return {v.hi, k};
  fallbacks.fetch_add(1, std::memory_order_relaxed);
  return to_scaled(mp::exact_exp(y, mp::Format::unbounded53));
}

double cr_exp(double y) {
  if (y > 710.0) return std::numeric_limits<double>::infinity();
  if (y < -746.0) return 0.0;
  const ScaledDouble v = cr_exp_scaled(y);
  if (v.exponent >= -1022) return scaled_to_double(v);
  // Subnormal: fewer bits, so the rounding is decided anew.
  fallbacks.fetch_add(1, std::memory_order_relaxed);
  return mp::to_double(mp::exact_exp(y, mp::Format::binary64));
}

ScaledDouble cr_pow_scaled(double base, int k) {
  assert(k >= 0 && std::isfinite(base));
  ScaledDouble out;
  if (defined_power(base, k, &out)) return out;
  if (!is_normal_finite(base)) return exact_power_scaled(base, k);
  const ScaledDouble b = scaled::from_normal(std::fabs(base));
  const PowerState s = power_dd(b.mantissa, b.exponent, k);
  if (!decided(s.p, s.eps)) return exact_power_scaled(base, k);
  const bool negative = base < 0.0 && (k % 2) == 1;
  return {negative ? -s.p.hi : s.p.hi, s.E};
}

double cr_pow(double base, int k) {
  const ScaledDouble v = cr_pow_scaled(base, k);
  if (v.mantissa == 0.0 || (v.exponent >= -1022 && v.exponent <= 1023)) return scaled_to_double(v);
  if (v.exponent > 1023) return v.mantissa * std::numeric_limits<double>::infinity();
  fallbacks.fetch_add(1, std::memory_order_relaxed);
  return mp::to_double(mp::exact_power(base, k, mp::Format::binary64));
}

}  // namespace diffci
