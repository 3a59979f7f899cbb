#include "kernel/binomial_lanes.h"

#include <algorithm>

#include "kernel/factutil.h"
#include "kernel/power_chain.h"

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define DIFFCI_AVX2_LANES 1
#endif

namespace diffci {

void binomial_rows_one_by_one(int n, int lanes, const double* p, const int* lo, const int* hi,
                              const ScaledDouble* choose, double* out, std::size_t stride,
                              BinomialLaneScratch* scratch) {
  if (scratch->p_powers.size() < static_cast<std::size_t>(n) + 1) {
    scratch->p_powers.resize(static_cast<std::size_t>(n) + 1);
    scratch->q_powers.resize(static_cast<std::size_t>(n) + 1);
  }
  for (int l = 0; l < lanes; ++l) {
    power_table(p[l], lo[l], hi[l] + 1, scratch->p_powers.data());
    power_table(1.0 - p[l], n - hi[l], n - lo[l] + 1, scratch->q_powers.data());
    binomial_row_within(n, lo[l], hi[l], scratch->p_powers.data(), scratch->q_powers.data(), choose, out + l,
                        static_cast<int>(stride));
  }
}

#ifdef DIFFCI_AVX2_LANES
namespace {

using namespace power_chain;

bool lanes_have_avx2() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has;
}

// The powers b^k of the four lanes' bases for one k at a time, k rising:
// in every lane the double-double steps of power_chain (power_dd,
// times_base), the vector instructions rounding each element as the scalar
// ones do. The lanes share the exponent k, so they share the error bound
// too: its recurrence depends on the steps alone.
struct LanePowers {
  __m256d hi, lo;
  __m256i E;
  double eps;
};

#define DIFFCI_LANES_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

DIFFCI_LANES_INLINE void normalise(LanePowers* s, __m256d s_hi, __m256d s_lo) {
  // Scaling by 1 or 1/2 is exact; the mask is all ones (-1) where it halves.
  const __m256d halve = _mm256_cmp_pd(s_hi, _mm256_set1_pd(2.0), _CMP_GE_OQ);
  const __m256d scale = _mm256_blendv_pd(_mm256_set1_pd(1.0), _mm256_set1_pd(0.5), halve);
  s->hi = _mm256_mul_pd(scale, s_hi);
  s->lo = _mm256_mul_pd(scale, s_lo);
  s->E = _mm256_sub_epi64(s->E, _mm256_castpd_si256(halve));
}

// times_base: the exact product of hi and mb, the low part added,
// fast_two_sum, the halving into [1, 2); the bound is left to the caller.
DIFFCI_LANES_INLINE void times_base_values(LanePowers* s, __m256d mb, __m256i eb) {
  const __m256d q_hi = _mm256_mul_pd(s->hi, mb);
  const __m256d q_lo = _mm256_fmsub_pd(s->hi, mb, q_hi);
  const __m256d t = _mm256_add_pd(q_lo, _mm256_mul_pd(s->lo, mb));
  const __m256d s_hi = _mm256_add_pd(q_hi, t);
  const __m256d s_lo = _mm256_sub_pd(t, _mm256_sub_pd(s_hi, q_hi));
  s->E = _mm256_add_epi64(s->E, eb);
  normalise(s, s_hi, s_lo);
}

// One multiplication by mb: relative error below 2^-104 more.
inline double after_times_base(double eps) { return eps + 0x1p-104 * (1.0 + eps); }

DIFFCI_LANES_INLINE void times_base(LanePowers* s, __m256d mb, __m256i eb) {
  times_base_values(s, mb, eb);
  s->eps = after_times_base(s->eps);
}

// power_dd's squaring.
DIFFCI_LANES_INLINE void square(LanePowers* s) {
  const __m256d q_hi = _mm256_mul_pd(s->hi, s->hi);
  const __m256d q_lo = _mm256_fmsub_pd(s->hi, s->hi, q_hi);
  const __m256d cross = _mm256_add_pd(_mm256_mul_pd(s->hi, s->lo), _mm256_mul_pd(s->lo, s->hi));
  const __m256d t = _mm256_add_pd(q_lo, cross);
  const __m256d s_hi = _mm256_add_pd(q_hi, t);
  const __m256d s_lo = _mm256_sub_pd(t, _mm256_sub_pd(s_hi, q_hi));
  s->E = _mm256_add_epi64(s->E, s->E);
  s->eps = (2.0 * s->eps + s->eps * s->eps + 0x1p-103) * (1.0 + 0x1p-50);
  normalise(s, s_hi, s_lo);
}

// power_dd in every lane: mb^k by left-to-right binary powering.
DIFFCI_LANES_INLINE LanePowers power_lanes(__m256d mb, __m256i eb, int k) {
  LanePowers s{_mm256_set1_pd(1.0), _mm256_setzero_pd(), _mm256_setzero_si256(), 0.0};
  if (k == 0) return s;
  int top = 30;
  while (((k >> top) & 1) == 0) --top;
  s.hi = mb;
  s.E = eb;
  for (int b = top - 1; b >= 0; --b) {
    square(&s);
    if ((k >> b) & 1) times_base(&s, mb, eb);
  }
  return s;
}

// The lanes where decided(p, eps) holds: |lo| + 2 eps below the distance
// to the nearest midpoint, which halves at hi = 1.
DIFFCI_LANES_INLINE int decided_lanes(const LanePowers& s) {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d limit = _mm256_blendv_pd(_mm256_set1_pd(0x1p-53 * MARGIN), _mm256_set1_pd(0x1p-54 * MARGIN),
                                         _mm256_cmp_pd(s.hi, one, _CMP_EQ_OQ));
  const __m256d test = _mm256_add_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), s.lo), _mm256_set1_pd(2.0 * s.eps));
  return _mm256_movemask_pd(_mm256_cmp_pd(test, limit, _CMP_LT_OQ));
}

// The chains test decided() once for a run of values: `widest` keeps the
// largest f |lo| among them, f = 2 where hi = 1 and 1 elsewhere (2 |lo|
// is exact).
DIFFCI_LANES_INLINE __m256d note_low(__m256d widest, const LanePowers& s) {
  const __m256d low = _mm256_andnot_pd(_mm256_set1_pd(-0.0), s.lo);
  const __m256d at_one = _mm256_and_pd(low, _mm256_cmp_pd(s.hi, _mm256_set1_pd(1.0), _CMP_EQ_OQ));
  return _mm256_max_pd(widest, _mm256_add_pd(low, at_one));
}

// Whether decided() holds for every value noted in `widest`, eps the
// largest of their bounds (the last one's: the bound only grows). For a
// value with hi != 1, |lo| + 2 eps_v <= widest + 4 eps, and for one with
// hi = 1, 2 (|lo| + 2 eps_v) <= widest + 4 eps; rounding is monotone and
// commutes with doubling, so a rounded sum below the limit of [1, 2) puts
// each value's test below its own limit, half that one at hi = 1.
DIFFCI_LANES_INLINE bool all_decided(__m256d widest, double eps) {
  __m128d m = _mm_max_pd(_mm256_castpd256_pd128(widest), _mm256_extractf128_pd(widest, 1));
  m = _mm_max_sd(m, _mm_unpackhi_pd(m, m));
  return _mm_cvtsd_f64(m) + 4.0 * eps < 0x1p-53 * MARGIN;
}

// All ones in the lanes whose range lo..hi leaves out x.
DIFFCI_LANES_INLINE __m256i outside_lanes(int x, __m256i lo, __m256i hi) {
  const __m256i xv = _mm256_set1_epi64x(x);
  return _mm256_or_si256(_mm256_cmpgt_epi64(lo, xv), _mm256_cmpgt_epi64(xv, hi));
}

template <bool FULL>
DIFFCI_LANES_INLINE void put(double* to, __m256i mask, __m256d v) {
  if (FULL) {
    _mm256_storeu_pd(to, v);
  } else {
    _mm256_maskstore_pd(to, mask, v);
  }
}

// The x of a chain and its bases: a chain of p runs up from x (powers p^x),
// one of q down from it (powers q^(n - x)).
struct LaneChain {
  __m256d mb;
  __m256i eb;
  const double* base;
  bool of_q;
};

// The chain from `s` again, the same steps, over count values from x on:
// where the bound leaves a power undecided in a lane whose range lo..hi
// holds its x, the exact value, into the tables (entry 4 (x - first) +
// lane).
__attribute__((target("avx2,fma"), noinline)) void settle(const LaneChain& chain, LanePowers s, int n, int x,
                                                           int count, const __m256i* lo, const __m256i* hi, int first,
                                                           double* mantissa, std::int64_t* exponent) {
  for (int t = 0;; ++t) {
    const int at = chain.of_q ? x - t : x + t;
    const int need = ~_mm256_movemask_pd(_mm256_castsi256_pd(outside_lanes(at, *lo, *hi))) & 0xF;
    const int undecided = need & ~decided_lanes(s);
    for (int l = 0; l < 4; ++l) {
      if (!((undecided >> l) & 1)) continue;
      const ScaledDouble v = exact_power_scaled(chain.base[l], chain.of_q ? n - at : at);
      mantissa[4 * (at - first) + l] = v.mantissa;
      exponent[4 * (at - first) + l] = v.exponent;
    }
    if (t + 1 == count) break;
    times_base(&s, chain.mb, chain.eb);
  }
}

// A piece of a row shorter than this does not pay for its start.
constexpr int PIECES_LEAST = 16;

// The powers of one base of the lanes for x = first..last into a table,
// entry 4 (x - first) + lane: p^x from a chain of p up, or q^(n - x) from
// a chain of q down. The range goes in PIECES pieces of `len` values (the
// last one moved down to end at `last`, so that pieces may overlap, where
// a value computed twice has the same bits), each with a chain of its own,
// all advancing in lockstep: independent chains of dependent operations,
// which the processor overlaps.
template <int PIECES>
__attribute__((target("avx2,fma"))) void power_table_in_lanes(const LaneChain& chain, int n, int first, int last,
                                                               const __m256i* lo, const __m256i* hi, double* mantissa,
                                                               std::int64_t* exponent) {
  const int len = (last - first + PIECES) / PIECES;
  int from[PIECES];  // the x each piece's chain starts at
  LanePowers s[PIECES], start[PIECES];
  for (int i = 0; i < PIECES; ++i) {
    const int low = std::min(first + i * len, last - len + 1);
    from[i] = chain.of_q ? low + len - 1 : low;
    s[i] = start[i] = power_lanes(chain.mb, chain.eb, chain.of_q ? n - from[i] : from[i]);
  }
  const int step = chain.of_q ? -4 : 4;
  // The bounds of all pieces follow one recurrence, which is monotone: the
  // one from the largest start bounds them all.
  double eps = 0.0;
  for (int i = 0; i < PIECES; ++i) eps = std::max(eps, s[i].eps);
  __m256d widest = _mm256_setzero_pd();
  for (int t = 0;; ++t) {
    for (int i = 0; i < PIECES; ++i) {
      const int at = 4 * (from[i] - first) + step * t;
      _mm256_store_pd(mantissa + at, s[i].hi);
      _mm256_store_si256(reinterpret_cast<__m256i*>(exponent + at), s[i].E);
      widest = note_low(widest, s[i]);
    }
    if (t + 1 == len) break;
    for (int i = 0; i < PIECES; ++i) times_base_values(&s[i], chain.mb, chain.eb);
    eps = after_times_base(eps);
  }
  if (all_decided(widest, eps)) return;
  for (int i = 0; i < PIECES; ++i) settle(chain, start[i], n, from[i], len, lo, hi, first, mantissa, exponent);
}

// Both tables, in as many pieces as pay for their starts.
__attribute__((target("avx2,fma"))) void power_tables(const LaneChain& pc, const LaneChain& qc, int n, int first,
                                                       int last, const __m256i* lo, const __m256i* hi, double* pm,
                                                       std::int64_t* pe, double* qm, std::int64_t* qe) {
  const int count = last - first + 1;
  for (const LaneChain* c : {&pc, &qc}) {
    double* m = c == &pc ? pm : qm;
    std::int64_t* e = c == &pc ? pe : qe;
    if (count >= PIECES_LEAST * 3) {
      power_table_in_lanes<3>(*c, n, first, last, lo, hi, m, e);
    } else if (count >= PIECES_LEAST * 2) {
      power_table_in_lanes<2>(*c, n, first, last, lo, hi, m, e);
    } else {
      power_table_in_lanes<1>(*c, n, first, last, lo, hi, m, e);
    }
  }
}

// 32-byte aligned room for 4 count values in a vector.
template <typename T>
T* aligned_room(std::vector<T>* v, int count) {
  const std::size_t need = 4 * static_cast<std::size_t>(count) + 4;
  if (v->size() < need) v->resize(need);
  const std::size_t misfit = (reinterpret_cast<std::uintptr_t>(v->data()) / sizeof(T)) % 4;
  return v->data() + (misfit == 0 ? 0 : 4 - misfit);
}

// combine()'s value in the lanes whose range holds x (any value in the
// others): t = p^x C(n, x), then (q^(n - x) t) 2^e, which is
// product_to_double's where e lies in [-1018, 0]. Below that the steps of
// product_to_double: for e in [-2044, -1019] the exponent split into halves
// ceil(e / 2) and the rest, both in [-1022, -509], so that each factor
// scaled by its half stays a normal double (exact) and the one
// multiplication rounds the exact product once; below -2044 the value is
// under 2^-2040 and rounds to +0 (every factor is positive). Above 0 (which
// no probability reaches) product_to_double itself. The scales are formed
// from exponents in range alone, so that no lane computes with subnormal
// or undefined operands, which would only cost time.
DIFFCI_LANES_INLINE __m256d combine_lanes(__m256d pm, __m256i pe, __m256d qm, __m256i qe, const ScaledDouble& c, int x,
                                          __m256i lo, __m256i hi) {
  const __m256i above = _mm256_setzero_si256(), below = _mm256_set1_epi64x(-1018), bias = _mm256_set1_epi64x(1023);
  const __m256d tc = _mm256_mul_pd(pm, _mm256_broadcast_sd(&c.mantissa));
  const __m256i e = _mm256_add_epi64(_mm256_add_epi64(qe, pe), _mm256_set1_epi64x(c.exponent));
  const __m256i deep = _mm256_cmpgt_epi64(below, e);
  const __m256i high = _mm256_cmpgt_epi64(e, above);
  const __m256i range = _mm256_or_si256(high, deep);
  const __m256d scale = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(_mm256_andnot_si256(range, e), bias), 52));
  __m256d r = _mm256_mul_pd(_mm256_mul_pd(qm, tc), scale);
  int slow = _mm256_movemask_pd(_mm256_castsi256_pd(range));
  if (slow == 0) return r;
  slow &= ~_mm256_movemask_pd(_mm256_castsi256_pd(outside_lanes(x, lo, hi)));
  if (slow == 0) return r;
  const __m256i split = _mm256_andnot_si256(_mm256_cmpgt_epi64(_mm256_set1_epi64x(-2044), e), deep);
  const __m256i e_split = _mm256_blendv_epi8(_mm256_set1_epi64x(-1100), e, split);
  const __m256i e_hi = _mm256_sub_epi64(above, _mm256_srli_epi64(_mm256_sub_epi64(above, e_split), 1));
  const __m256i e_lo = _mm256_sub_epi64(e_split, e_hi);
  const __m256d s_hi = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(e_hi, bias), 52));
  const __m256d s_lo = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(e_lo, bias), 52));
  const __m256d halves = _mm256_mul_pd(_mm256_mul_pd(qm, s_hi), _mm256_mul_pd(tc, s_lo));
  r = _mm256_blendv_pd(r, halves, _mm256_castsi256_pd(split));
  r = _mm256_andnot_pd(_mm256_castsi256_pd(_mm256_andnot_si256(split, deep)), r);
  const int up = slow & _mm256_movemask_pd(_mm256_castsi256_pd(high));
  if (up == 0) return r;
  alignas(32) double r_of[4], q_of[4], t_of[4];
  alignas(32) std::int64_t e_of[4];
  _mm256_store_pd(r_of, r);
  _mm256_store_pd(q_of, qm);
  _mm256_store_pd(t_of, tc);
  _mm256_store_si256(reinterpret_cast<__m256i*>(e_of), e);
  for (int l = 0; l < 4; ++l) {
    if ((up >> l) & 1) r_of[l] = scaled::product_to_double(q_of[l], t_of[l], e_of[l]);
  }
  return _mm256_load_pd(r_of);
}

// The tables of powers from x = first on, and the lanes' ranges.
struct PowerTables {
  const double* pm;
  const std::int64_t* pe;
  const double* qm;
  const std::int64_t* qe;
  int first;
  __m256i lo, hi;
};

// The factors of the lanes at x, stored in row x of out.
template <bool FULL>
DIFFCI_LANES_INLINE __m256d factor_at(const PowerTables& t, const ScaledDouble* choose, int x, double* out,
                                      std::size_t stride, __m256i mask) {
  const int i = 4 * (x - t.first);
  const __m256d r = combine_lanes(_mm256_load_pd(t.pm + i), _mm256_load_si256(reinterpret_cast<const __m256i*>(t.pe + i)),
                                  _mm256_load_pd(t.qm + i), _mm256_load_si256(reinterpret_cast<const __m256i*>(t.qe + i)),
                                  choose[x], x, t.lo, t.hi);
  put<FULL>(out + static_cast<std::size_t>(x) * stride, mask, r);
  return r;
}

// A lane whose p and q = 1 - p are normal doubles strictly between 0 and 1
// goes through the chains; any other lane (p = 0 or 1, p below 2^-54 where
// q rounds to 1, subnormal p) is made by the rows one by one. The chains
// run over the union of the lanes' ranges; each lane's factors outside its
// own range are then set to +0. Whether the bound decides every power of
// the chains is tested once for them all; where it does not, the chains are
// taken again value by value, and the undecided powers evaluated exactly
// (so no call interrupts the chains).
//
// With was_lo and was_hi, lane l of out holds +0 outside was_lo[l]..
// was_hi[l] already, and outside first..last only the rows within the
// union of those ranges are written (the others would be written +0);
// within first..last every entry is written, as combine_lanes writes
// every lane there.
template <bool FULL>
__attribute__((target("avx2,fma"))) void rows_in_lanes(int n, int lanes, const double* p, const int* lo, const int* hi,
                                                        const int* was_lo, const int* was_hi,
                                                        const ScaledDouble* choose, double* out, std::size_t stride,
                                                        double* rows, std::size_t row_stride,
                                                        BinomialLaneScratch* scratch) {
  alignas(32) double mp[4], mq[4], q_base[4];
  alignas(32) std::int64_t ep[4], eq[4], lo_of[4], hi_of[4], store_lane[4];
  bool chain[4] = {false, false, false, false};
  if (scratch->p_powers.size() < static_cast<std::size_t>(n) + 1) {
    scratch->p_powers.resize(static_cast<std::size_t>(n) + 1);
    scratch->q_powers.resize(static_cast<std::size_t>(n) + 1);
  }
  int first = n + 1, last = -1;
  for (int l = 0; l < 4; ++l) {
    store_lane[l] = l < lanes ? -1 : 0;
    const double q = l < lanes ? 1.0 - p[l] : 0.5;
    q_base[l] = q;
    chain[l] = l < lanes && p[l] > 0.0 && p[l] < 1.0 && q < 1.0 && is_normal_finite(p[l]) && is_normal_finite(q);
    if (chain[l]) {
      const ScaledDouble bp = scaled::from_normal(p[l]), bq = scaled::from_normal(q);
      mp[l] = bp.mantissa;
      ep[l] = bp.exponent;
      mq[l] = bq.mantissa;
      eq[l] = bq.exponent;
      lo_of[l] = lo[l];
      hi_of[l] = hi[l];
      first = std::min(first, lo[l]);
      last = std::max(last, hi[l]);
    } else {
      // A base of 1/2 in the chains, and no x in its range.
      mp[l] = mq[l] = 1.0;
      ep[l] = eq[l] = -1;
      lo_of[l] = 1;
      hi_of[l] = 0;
    }
  }
  const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(store_lane));
  const __m256d zero = _mm256_setzero_pd();
  // The rows where some lane may hold a value other than +0.
  int dirty_from = 0, dirty_to = n;
  if (was_lo != nullptr) {
    dirty_from = n + 1;
    dirty_to = -1;
    for (int l = 0; l < lanes; ++l) {
      if (was_lo[l] > was_hi[l]) continue;
      dirty_from = std::min(dirty_from, std::max(0, was_lo[l]));
      dirty_to = std::max(dirty_to, std::min(n, was_hi[l]));
    }
  }
  for (int x = dirty_from; x <= dirty_to && x < first; ++x)
    put<FULL>(out + static_cast<std::size_t>(x) * stride, mask, zero);
  for (int x = std::max(std::max(last + 1, first), dirty_from); x <= dirty_to; ++x)
    put<FULL>(out + static_cast<std::size_t>(x) * stride, mask, zero);
  if (first <= last) {
    const int count = last - first + 1;
    double* pm = aligned_room(&scratch->mantissas, 2 * count);
    double* qm = pm + 4 * count;
    std::int64_t* pe = aligned_room(&scratch->exponents, 2 * count);
    std::int64_t* qe = pe + 4 * count;
    const LaneChain pc{_mm256_load_pd(mp), _mm256_load_si256(reinterpret_cast<const __m256i*>(ep)), p, false};
    const LaneChain qc{_mm256_load_pd(mq), _mm256_load_si256(reinterpret_cast<const __m256i*>(eq)), q_base, true};
    const __m256i lo_v = _mm256_load_si256(reinterpret_cast<const __m256i*>(lo_of));
    const __m256i hi_v = _mm256_load_si256(reinterpret_cast<const __m256i*>(hi_of));
    power_tables(pc, qc, n, first, last, &lo_v, &hi_v, pm, pe, qm, qe);
    const PowerTables tables{pm, pe, qm, qe, first, lo_v, hi_v};
    int x = first;
    if (rows != nullptr) {
      // Each lane's own row gets x in first..last, a superset of the lane's
      // range where it goes through the chains (the others' rows are
      // written again below): four x at a time, the four vectors of the
      // lanes turned into four of the rows.
      for (; x + 3 <= last; x += 4) {
        const __m256d r0 = factor_at<FULL>(tables, choose, x, out, stride, mask);
        const __m256d r1 = factor_at<FULL>(tables, choose, x + 1, out, stride, mask);
        const __m256d r2 = factor_at<FULL>(tables, choose, x + 2, out, stride, mask);
        const __m256d r3 = factor_at<FULL>(tables, choose, x + 3, out, stride, mask);
        const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
        const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
        double* to = rows + x;
        _mm256_storeu_pd(to, _mm256_permute2f128_pd(t0, t2, 0x20));
        if (FULL || lanes > 1) _mm256_storeu_pd(to + row_stride, _mm256_permute2f128_pd(t1, t3, 0x20));
        if (FULL || lanes > 2) _mm256_storeu_pd(to + 2 * row_stride, _mm256_permute2f128_pd(t0, t2, 0x31));
        if (FULL || lanes > 3) _mm256_storeu_pd(to + 3 * row_stride, _mm256_permute2f128_pd(t1, t3, 0x31));
      }
      for (; x <= last; ++x) {
        alignas(32) double v[4];
        _mm256_store_pd(v, factor_at<FULL>(tables, choose, x, out, stride, mask));
        for (int l = 0; l < lanes; ++l) rows[l * row_stride + static_cast<std::size_t>(x)] = v[l];
      }
    }
    for (; x <= last; ++x) factor_at<FULL>(tables, choose, x, out, stride, mask);
  }
  for (int l = 0; l < lanes; ++l) {
    // Outside first..last every lane is +0 already; within it, +0 outside
    // the lane's own range.
    for (int x = first; x <= last && x < lo[l]; ++x) out[static_cast<std::size_t>(x) * stride + l] = 0.0;
    for (int x = std::max(hi[l] + 1, first); x <= last; ++x) out[static_cast<std::size_t>(x) * stride + l] = 0.0;
    if (chain[l]) continue;
    // The lane's own range from the kernel's rows of powers, each factor
    // combine()'s value as binomial_row_within forms it.
    power_table(p[l], lo[l], hi[l] + 1, scratch->p_powers.data());
    power_table(q_base[l], n - hi[l], n - lo[l] + 1, scratch->q_powers.data());
    for (int x = lo[l]; x <= hi[l]; ++x)
      out[static_cast<std::size_t>(x) * stride + l] =
          binomial_term(scratch->p_powers[x], scratch->q_powers[n - x], choose[x]);
    if (rows != nullptr)
      for (int x = lo[l]; x <= hi[l]; ++x) rows[l * row_stride + x] = out[static_cast<std::size_t>(x) * stride + l];
  }
}

}  // namespace
#endif  // DIFFCI_AVX2_LANES

// Each lane's values are those of the rows one by one: a power in either is
// correctly rounded (its error bound decides, or the exact evaluation
// does), so it has the same bits whichever chain reached it, and each
// factor is combine()'s steps on those powers. Outside a lane's range the
// factor is +0 in both.
void binomial_rows_in_lanes(int n, int lanes, const double* p, const int* lo, const int* hi,
                            const ScaledDouble* choose, double* out, std::size_t stride,
                            BinomialLaneScratch* scratch) {
  binomial_rows_over_lanes(n, lanes, p, lo, hi, nullptr, nullptr, choose, out, stride, nullptr, 0, scratch);
}

// Where the rows one by one are taken, every entry is written.
void binomial_rows_over_lanes(int n, int lanes, const double* p, const int* lo, const int* hi, const int* was_lo,
                              const int* was_hi, const ScaledDouble* choose, double* out, std::size_t stride,
                              double* rows, std::size_t row_stride, BinomialLaneScratch* scratch) {
#ifdef DIFFCI_AVX2_LANES
  if (lanes_have_avx2()) {
    if (lanes == BINOMIAL_LANES) {
      rows_in_lanes<true>(n, lanes, p, lo, hi, was_lo, was_hi, choose, out, stride, rows, row_stride, scratch);
    } else {
      rows_in_lanes<false>(n, lanes, p, lo, hi, was_lo, was_hi, choose, out, stride, rows, row_stride, scratch);
    }
    return;
  }
#else
  (void)was_lo;
  (void)was_hi;
#endif
  binomial_rows_one_by_one(n, lanes, p, lo, hi, choose, out, stride, scratch);
  if (rows == nullptr) return;
  for (int l = 0; l < lanes; ++l)
    for (int x = lo[l]; x <= hi[l]; ++x) rows[l * row_stride + x] = out[static_cast<std::size_t>(x) * stride + l];
}

}  // namespace diffci
