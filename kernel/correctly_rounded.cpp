#include "kernel/correctly_rounded.h"

#include <atomic>
#include <cassert>
#include <cmath>
#include <limits>

#include "kernel/double_double.h"
#include "kernel/exact_evaluation.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) && !defined(__FMA__)
#include <immintrin.h>
#endif

namespace diffci {

namespace {

std::atomic<long> fallbacks{0};

// ln 2 as the sum of three doubles; what they leave out is below 2^-163.
constexpr double LN2_HI = 0x1.62e42fefa39efp-1;
constexpr double LN2_LO = 0x1.abc9e3b39803fp-56;
constexpr double LN2_LO2 = 0x1.7b57a079a1934p-111;
constexpr double SQRT2 = 1.4142135623730951;

// A double-double v with hi in [1, 2), |lo| <= ulp(hi) / 2 and relative
// error at most eps (so an absolute error below 2 eps) rounds to hi whenever
// |lo| + 2 eps stays below the distance from hi to the nearest midpoint:
// 2^-53 in [1, 2), but 2^-54 below hi = 1, where the spacing halves. The
// margin covers the rounding of the test itself.
constexpr double MARGIN = 1.0 - 0x1p-20;
inline bool decided(const dd::Pair& v, double eps) {
  const double limit = v.hi == 1.0 ? 0x1p-54 * MARGIN : 0x1p-53 * MARGIN;
  return std::fabs(v.lo) + 2.0 * eps < limit;
}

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

// |base| = mb 2^eb, mb in [1, 2); p holds mb^k 2^-E in [1, 2) with
// relative error at most eps.
struct PowerState {
  dd::Pair p{1.0, 0.0};
  std::int64_t E = 0;
  double eps = 0.0;
};

// Without a branch: whether a product reaches 2 follows no pattern the
// processor could predict, and scaling by 1 or 1/2 is exact either way.
inline void normalise(PowerState* s) {
  const bool halve = s->p.hi >= 2.0;
  const double scale = halve ? 0.5 : 1.0;
  s->p = {scale * s->p.hi, scale * s->p.lo};
  s->E += halve ? 1 : 0;
}

// The exact product a * b = p + e. Both forms give the same two doubles
// (for the mantissas in [1, 4) used here nothing overflows or underflows):
// Dekker's product everywhere, the fused multiply-add where the machine has
// one and the caller was compiled for it.
template <bool FMA>
inline dd::Pair exact_product(double a, double b) {
  if constexpr (FMA) {
    const double p = a * b;
    return {p, std::fma(a, b, -p)};
  } else {
    return dd::two_prod(a, b);
  }
}

// One multiplication by mb: relative error below 2^-104 more.
template <bool FMA = false>
inline void times_base(PowerState* s, double mb, std::int64_t eb) {
  const dd::Pair q = exact_product<FMA>(s->p.hi, mb);
  s->p = dd::fast_two_sum(q.hi, q.lo + s->p.lo * mb);
  s->E += eb;
  s->eps = s->eps + 0x1p-104 * (1.0 + s->eps);
  normalise(s);
}

// mb^k by left-to-right binary powering: a squaring doubles the relative
// error and adds below 2^-103.
template <bool FMA = false>
PowerState power_dd(double mb, std::int64_t eb, int k) {
  PowerState s;
  if (k == 0) return s;
  int top = 30;
  while (((k >> top) & 1) == 0) --top;
  s.p = {mb, 0.0};
  s.E = eb;
  for (int b = top - 1; b >= 0; --b) {
    const dd::Pair q = exact_product<FMA>(s.p.hi, s.p.hi);
    s.p = dd::fast_two_sum(q.hi, q.lo + (s.p.hi * s.p.lo + s.p.lo * s.p.hi));
    s.E *= 2;
    s.eps = (2.0 * s.eps + s.eps * s.eps + 0x1p-103) * (1.0 + 0x1p-50);
    normalise(&s);
    if ((k >> b) & 1) times_base<FMA>(&s, mb, eb);
  }
  return s;
}

// The states at first, first + step, ..., first + (count - 1) step: one
// binary powering for the first and for mb^step, then each by one
// double-double product from the one before. A product of values with
// relative errors e1 and e2 has error below e1 + e2 + e1 e2 plus 2^-103
// for the product's rounding, taken larger for the rounding of the bound.
template <bool FMA>
void power_starts(double mb, std::int64_t eb, int first, int step, int count, PowerState* out) {
  out[0] = power_dd<FMA>(mb, eb, first);
  if (count < 2) return;
  const PowerState by = power_dd<FMA>(mb, eb, step);
  for (int i = 1; i < count; ++i) {
    const PowerState& a = out[i - 1];
    PowerState s;
    const dd::Pair q = exact_product<FMA>(a.p.hi, by.p.hi);
    s.p = dd::fast_two_sum(q.hi, q.lo + (a.p.hi * by.p.lo + a.p.lo * by.p.hi));
    s.E = a.E + by.E;
    s.eps = (a.eps + by.eps + a.eps * by.eps + 0x1p-103) * (1.0 + 0x1p-50);
    normalise(&s);
    out[i] = s;
  }
}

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

}  // namespace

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

namespace {

// A row is computed in up to POWER_LANES pieces, each started by binary
// powering and continued by multiplications, advancing in lockstep: the
// pieces are independent chains of dependent operations, which the
// processor overlaps. Every value is correctly rounded whichever chain
// computed it (its own error bound decides, or the exact evaluation does),
// so how a row is split changes no bit, only which values fall back.
constexpr int POWER_LANES = 4;
// A piece shorter than this does not pay for its start.
constexpr int POWER_LANE_LEAST = 24;

inline ScaledDouble power_value(const PowerState& s, double base, bool negative, int k) {
  if (k == 0) return {1.0, 0};
  if (decided(s.p, s.eps)) return {negative && (k % 2) == 1 ? -s.p.hi : s.p.hi, s.E};
  return exact_power_scaled(base, k);
}

// out[k] for k = from..to - 1, one chain.
template <bool FMA>
void power_piece(double base, double mb, std::int64_t eb, bool negative, int from, int to, ScaledDouble* out) {
  PowerState s = power_dd<FMA>(mb, eb, from);
  for (int k = from;; ++k) {
    out[k] = power_value(s, base, negative, k);
    if (k + 1 >= to) break;
    times_base<FMA>(&s, mb, eb);
  }
}

// The row of a normal base other than +-1, for k = first..count - 1.
template <bool FMA>
void power_row(double base, int first, int count, ScaledDouble* out) {
  const ScaledDouble b = scaled::from_normal(std::fabs(base));
  const double mb = b.mantissa;
  const std::int64_t eb = b.exponent;
  const bool negative = base < 0.0;
  const int length = count - first;
  if (length < POWER_LANES * POWER_LANE_LEAST) {
    power_piece<FMA>(base, mb, eb, negative, first, count, out);
    return;
  }
  // Four pieces of `step` values in lockstep, the rest of the row after
  // them as a fifth.
  const int step = length / POWER_LANES;
  int k[POWER_LANES];
  PowerState s[POWER_LANES];
  power_starts<FMA>(mb, eb, first, step, POWER_LANES, s);
  for (int i = 0; i < POWER_LANES; ++i) k[i] = first + i * step;
  for (int done = 0;;) {
    for (int i = 0; i < POWER_LANES; ++i) out[k[i]] = power_value(s[i], base, negative, k[i]);
    if (++done == step) break;
    for (int i = 0; i < POWER_LANES; ++i) {
      times_base<FMA>(&s[i], mb, eb);
      ++k[i];
    }
  }
  if (first + POWER_LANES * step < count)
    power_piece<FMA>(base, mb, eb, negative, first + POWER_LANES * step, count, out);
}

// On x86 with GCC or Clang the row takes the fused multiply-add where the
// processor has it, chosen at run time; the build itself stays portable.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) && !defined(__FMA__)
#define DIFFCI_FMA_AT_RUN_TIME 1
__attribute__((target("fma"), flatten)) void power_row_fma(double base, int first, int count, ScaledDouble* out) {
  power_row<true>(base, first, count, out);
}
bool machine_has_fma() {
  static const bool has = __builtin_cpu_supports("fma");
  return has;
}

// Where the processor has AVX2 as well, long rows go four pieces to a
// vector register, VECTORS registers side by side: the same operations on
// each piece as power_row's, in the same order (the vector instructions
// round each element as the scalar ones do), so the same double-doubles;
// the pieces share one error bound, the largest of their starts, which
// stays above each piece's own since the bound's recurrence is monotone.
// Two registers where the row is long enough, else one. Not on Windows:
// GCC there cannot keep the stack aligned to 32 bytes for the registers it
// spills, which the Windows ABI does not promise.
#ifndef _WIN32
#define DIFFCI_AVX2_AT_RUN_TIME 1
constexpr int VECTOR_PIECE_LEAST = 16;

bool machine_has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has;
}

template <int VECTORS>
__attribute__((target("avx2,fma"))) void power_row_avx2(double base, int first, int count, ScaledDouble* out) {
  constexpr int VECTOR_LANES = 4 * VECTORS;
  const ScaledDouble b = scaled::from_normal(std::fabs(base));
  const double mb = b.mantissa;
  const std::int64_t eb = b.exponent;
  const int step = (count - first) / VECTOR_LANES;
  alignas(32) double hi_start[VECTOR_LANES], lo_start[VECTOR_LANES];
  alignas(32) std::int64_t e_start[VECTOR_LANES];
  double eps = 0.0;
  PowerState starts[VECTOR_LANES];
  power_starts<true>(mb, eb, first, step, VECTOR_LANES, starts);
  for (int i = 0; i < VECTOR_LANES; ++i) {
    const PowerState& start = starts[i];
    hi_start[i] = start.p.hi;
    lo_start[i] = start.p.lo;
    e_start[i] = start.E;
    eps = std::max(eps, start.eps);
  }
  __m256d hi[VECTORS], lo[VECTORS];
  __m256i E[VECTORS];
  for (int v = 0; v < VECTORS; ++v) {
    hi[v] = _mm256_load_pd(hi_start + 4 * v);
    lo[v] = _mm256_load_pd(lo_start + 4 * v);
    E[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(e_start + 4 * v));
  }
  const __m256d m = _mm256_set1_pd(mb), two = _mm256_set1_pd(2.0), one = _mm256_set1_pd(1.0),
                half = _mm256_set1_pd(0.5), sign = _mm256_set1_pd(-0.0);
  const __m256d limit53 = _mm256_set1_pd(0x1p-53 * MARGIN), limit54 = _mm256_set1_pd(0x1p-54 * MARGIN);
  const __m256i step_e = _mm256_set1_epi64x(eb);
  alignas(32) double hi_out[4];
  alignas(32) std::int64_t e_out[4];
  for (int t = 0;; ++t) {
    // decided(p, eps): |lo| + 2 eps below the distance to the nearest
    // midpoint, which halves at hi = 1.
    const __m256d two_eps = _mm256_set1_pd(2.0 * eps);
    for (int v = 0; v < VECTORS; ++v) {
      const __m256d limit = _mm256_blendv_pd(limit53, limit54, _mm256_cmp_pd(hi[v], one, _CMP_EQ_OQ));
      const __m256d test = _mm256_add_pd(_mm256_andnot_pd(sign, lo[v]), two_eps);
      const int decided_mask = _mm256_movemask_pd(_mm256_cmp_pd(test, limit, _CMP_LT_OQ));
      ScaledDouble* at = out + first + 4 * v * step + t;  // lane l writes at[l * step]
      if (decided_mask == 0xF) {
        // Each lane's mantissa and exponent side by side, as a ScaledDouble
        // lies in memory, stored 16 bytes at a time.
        const __m256d e_bits = _mm256_castsi256_pd(E[v]);
        const __m256d even = _mm256_unpacklo_pd(hi[v], e_bits), odd = _mm256_unpackhi_pd(hi[v], e_bits);
        _mm_storeu_pd(reinterpret_cast<double*>(at), _mm256_castpd256_pd128(even));
        _mm_storeu_pd(reinterpret_cast<double*>(at + step), _mm256_castpd256_pd128(odd));
        _mm_storeu_pd(reinterpret_cast<double*>(at + 2 * step), _mm256_extractf128_pd(even, 1));
        _mm_storeu_pd(reinterpret_cast<double*>(at + 3 * step), _mm256_extractf128_pd(odd, 1));
        continue;
      }
      _mm256_store_pd(hi_out, hi[v]);
      _mm256_store_si256(reinterpret_cast<__m256i*>(e_out), E[v]);
      for (int l = 0; l < 4; ++l) {
        const int k = first + (4 * v + l) * step + t;
        if (k > 0 && ((decided_mask >> l) & 1)) out[k] = {hi_out[l], e_out[l]};
        else out[k] = k == 0 ? ScaledDouble{1.0, 0} : exact_power_scaled(base, k);
      }
    }
    if (t + 1 == step) break;
    for (int v = 0; v < VECTORS; ++v) {
      // times_base: the exact product of hi and mb, the low part added,
      // fast_two_sum, then the halving into [1, 2).
      const __m256d q_hi = _mm256_mul_pd(hi[v], m);
      const __m256d q_lo = _mm256_fmsub_pd(hi[v], m, q_hi);
      const __m256d t_lo = _mm256_add_pd(q_lo, _mm256_mul_pd(lo[v], m));
      const __m256d s_hi = _mm256_add_pd(q_hi, t_lo);
      const __m256d s_lo = _mm256_sub_pd(t_lo, _mm256_sub_pd(s_hi, q_hi));
      const __m256d halve = _mm256_cmp_pd(s_hi, two, _CMP_GE_OQ);
      const __m256d scale = _mm256_blendv_pd(one, half, halve);
      hi[v] = _mm256_mul_pd(scale, s_hi);
      lo[v] = _mm256_mul_pd(scale, s_lo);
      // The halving mask is all ones (-1 as an integer) where it halved.
      E[v] = _mm256_sub_epi64(_mm256_add_epi64(E[v], step_e), _mm256_castpd_si256(halve));
    }
    eps = eps + 0x1p-104 * (1.0 + eps);
  }
  if (first + VECTOR_LANES * step < count)
    power_piece<true>(base, mb, eb, false, first + VECTOR_LANES * step, count, out);
  if (first == 0) out[0] = {1.0, 0};  // base^0, whatever the first lane held
}
#endif  // DIFFCI_AVX2_AT_RUN_TIME
#endif  // DIFFCI_FMA_AT_RUN_TIME

}  // namespace

namespace {

// The values fixed by definition and those of bases the row's chains do not
// take (subnormal, infinite, NaN); false for every other base.
bool special_row(double base, int first, int count, ScaledDouble* out) {
  if (!(base == 0.0 || base == 1.0 || base == -1.0 || !is_normal_finite(base))) return false;
  ScaledDouble fixed;
  for (int k = first; k < count; ++k) out[k] = defined_power(base, k, &fixed) ? fixed : exact_power_scaled(base, k);
  return true;
}

}  // namespace

void cr_power_row(double base, int first, int count, ScaledDouble* out) {
  if (first < 0) first = 0;
  if (first >= count || special_row(base, first, count, out)) return;
#ifdef DIFFCI_AVX2_AT_RUN_TIME
  if (base > 0.0 && count - first >= 4 * VECTOR_PIECE_LEAST && machine_has_avx2()) {
    if (count - first >= 8 * POWER_LANE_LEAST) power_row_avx2<2>(base, first, count, out);
    else power_row_avx2<1>(base, first, count, out);
    return;
  }
#endif
#ifdef DIFFCI_FMA_AT_RUN_TIME
  if (machine_has_fma()) {
    power_row_fma(base, first, count, out);
    return;
  }
#endif
  power_row<false>(base, first, count, out);
}

void cr_power_row_portable(double base, int first, int count, ScaledDouble* out) {
  if (first < 0) first = 0;
  if (first >= count || special_row(base, first, count, out)) return;
  power_row<false>(base, first, count, out);
}

}  // namespace diffci
