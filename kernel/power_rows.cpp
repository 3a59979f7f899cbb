#include "kernel/power_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kernel/power_chain.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) && !defined(__FMA__)
#include <immintrin.h>
#endif

namespace diffci {

using namespace power_chain;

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
  if (first + VECTOR_LANES * step < count) {
    // The rest of the row follows the last lane's last value: its chain
    // goes on, one multiplication a value, under the shared bound, which
    // bounds that chain's error too. No second binary powering.
    alignas(32) double hi_last[4], lo_last[4];
    _mm256_store_pd(hi_last, hi[VECTORS - 1]);
    _mm256_store_pd(lo_last, lo[VECTORS - 1]);
    _mm256_store_si256(reinterpret_cast<__m256i*>(e_out), E[VECTORS - 1]);
    PowerState s;
    s.p = {hi_last[3], lo_last[3]};
    s.E = e_out[3];
    s.eps = eps;
    for (int k = first + VECTOR_LANES * step; k < count; ++k) {
      times_base<true>(&s, mb, eb);
      out[k] = power_value(s, base, false, k);
    }
  }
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
  if (base == 1.0 || (base == 0.0 && !std::signbit(base))) {
    // 1^k = 1 and (+0)^k = +0 for k >= 1, as defined_power has them.
    std::fill(out + first, out + count, ScaledDouble{base, 0});
    if (first == 0) out[0] = {1.0, 0};
    return true;
  }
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
