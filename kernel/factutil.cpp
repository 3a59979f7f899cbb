#include "kernel/factutil.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "kernel/correctly_rounded.h"

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define DIFFCI_AVX2_ROWS 1
#endif

namespace diffci {

namespace {

double log_factorial_table[LOG_FACTORIAL_TABLE_SIZE];
std::once_flag table_built;

// The entries are running sums of ln(i), not values of log_gamma: the two
// differ in the last digits, and the table's bits are what the results use.
void build_table() {
  log_factorial_table[0] = 0.0;
  log_factorial_table[1] = 0.0;
  double s = 0.0;
  for (int i = 2; i < LOG_FACTORIAL_TABLE_SIZE; ++i) {
    s = s + cr_log(static_cast<double>(i));
    log_factorial_table[i] = s;
  }
}

// Stored 15-digit constants of the series; the results depend on these
// decimals, not on the exact fractions they stand for.
constexpr double HALF_LOG_TWO_PI = 0.918938533204673;
constexpr double SERIES_1 = 0.083333333333333;    // near 1/12
constexpr double SERIES_3 = 0.002777777777778;    // near 1/360, subtracted
constexpr double SERIES_5 = 0.000793650793651;    // near 1/1260
constexpr double SERIES_7 = -0.000595238095238;   // near -1/1680
constexpr double SHIFT_LIMIT = 7.0;

}  // namespace

void prepare_log_factorials() { std::call_once(table_built, build_table); }

double log_factorial(int index) {
  prepare_log_factorials();
  if (index < 0) return 0.0;
  if (index < LOG_FACTORIAL_TABLE_SIZE) return log_factorial_table[index];
  // index + 1 in int, then converted: index < INT_MAX holds for every lattice.
  return log_gamma(static_cast<double>(index + 1));
}

double log_gamma(double x) {
  if (!(x > 0.0)) return 0.0;
  double z = x;
  double shift = 0.0;
  if (z < SHIFT_LIMIT) {
    // ln Gamma(x) = ln Gamma(z) - ln(x (x + 1) ... (z - 1)), z the first
    // x + m at or above the limit.
    double prod = z;
    z = z + 1.0;
    while (z < SHIFT_LIMIT) {
      prod = prod * z;
      z = z + 1.0;
    }
    shift = -cr_log(prod);
  }
  const double w = 1.0 / (z * z);
  const double series = (((SERIES_7 * w + SERIES_5) * w - SERIES_3) * w + SERIES_1) / z;
  return ((cr_log(z) * (z - 0.5) + shift) - z + HALF_LOG_TWO_PI) + series;
}

double log_choose(int n, int r) {
  assert(n >= r && "factutil: n >= r");
  if (r < 0 || n < r) return 0.0;
  const double a = log_factorial(n);
  const double b = log_factorial(n - r);
  const double c = log_factorial(r);
  return a - (c + b);
}

// C p^x (1 - p)^(n - x) in its order: t = p^x * C rounded to 53 bits, then
// (1 - p)^(n - x) * t rounded once into a double. The factors carry their own
// exponents, so nothing overflows or underflows on the way; where every
// intermediate is a normal double this is exactly the double arithmetic
// pow(p, x) * exp(log_choose) and then pow(1 - p, n - x) * t.
namespace {

inline double combine(const ScaledDouble& pp, const ScaledDouble& qq, const ScaledDouble& c) {
  return binomial_term(pp, qq, c);
}

// Callers ask for whole rows of one (n, p) one value at a time (the
// straightforward construction asks for every cell). A correctly rounded
// value does not depend on how it is reached, so the second request for a
// design's coefficients, or for the powers of one (n, p), makes its whole
// row, and later requests read it: the same bits, at the cost of a row.
// One memo for the process, behind a lock: no thread_local with a
// destructor, which mingw-w64's runtime runs after the thread's storage is
// gone.
struct PowerRows {
  int n = -1;
  std::uint64_t p_bits = 0;
  std::vector<ScaledDouble> p_powers, q_powers;
};
struct Coefficients {
  int n = -1;
  std::vector<ScaledDouble> choose;
};
constexpr int MEMO_SLOTS = 4;
struct PmfMemo {
  PowerRows rows[MEMO_SLOTS];
  Coefficients coefficients[MEMO_SLOTS];
  int next_rows = 0, next_coefficients = 0;
  // Keys asked for once: (n, p bits) and n.
  std::uint64_t seen_rows[MEMO_SLOTS] = {};
  int seen_rows_n[MEMO_SLOTS] = {-1, -1, -1, -1};
  int seen_n[MEMO_SLOTS] = {-1, -1, -1, -1};
  int next_seen_rows = 0, next_seen_n = 0;
};

std::mutex memo_lock;

PmfMemo& memo() {
  static PmfMemo m;
  return m;
}

std::uint64_t bits_of(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

const ScaledDouble* memo_choose(int n) {
  PmfMemo& m = memo();
  for (auto& c : m.coefficients) {
    if (c.n == n) return c.choose.data();
  }
  for (int s : m.seen_n) {
    if (s == n) {
      Coefficients& c = m.coefficients[m.next_coefficients];
      m.next_coefficients = (m.next_coefficients + 1) % MEMO_SLOTS;
      c.n = n;
      binomial_coefficients(n, &c.choose);
      return c.choose.data();
    }
  }
  m.seen_n[m.next_seen_n] = n;
  m.next_seen_n = (m.next_seen_n + 1) % MEMO_SLOTS;
  return nullptr;
}

const PowerRows* memo_rows(int n, double p) {
  PmfMemo& m = memo();
  const std::uint64_t key = bits_of(p);
  for (auto& r : m.rows) {
    if (r.n == n && r.p_bits == key) return &r;
  }
  for (int s = 0; s < MEMO_SLOTS; ++s) {
    if (m.seen_rows_n[s] == n && m.seen_rows[s] == key) {
      PowerRows& r = m.rows[m.next_rows];
      m.next_rows = (m.next_rows + 1) % MEMO_SLOTS;
      r.n = n;
      r.p_bits = key;
      r.p_powers.resize(static_cast<std::size_t>(n) + 1);
      r.q_powers.resize(static_cast<std::size_t>(n) + 1);
      cr_power_row(p, 0, n + 1, r.p_powers.data());
      cr_power_row(1.0 - p, 0, n + 1, r.q_powers.data());
      return &r;
    }
  }
  m.seen_rows_n[m.next_seen_rows] = n;
  m.seen_rows[m.next_seen_rows] = key;
  m.next_seen_rows = (m.next_seen_rows + 1) % MEMO_SLOTS;
  return nullptr;
}

}  // namespace

double binomial_pmf(int n, double p, int x) {
  if (x < 0 || x > n) return 0.0;
  prepare_log_factorials();
  ScaledDouble c, pp, qq;
  bool found_c = false, found_powers = false;
  {
    std::lock_guard<std::mutex> hold(memo_lock);
    const ScaledDouble* choose = memo_choose(n);
    if (choose != nullptr) {
      c = choose[x];
      found_c = true;
    }
    const PowerRows* rows = memo_rows(n, p);
    if (rows != nullptr) {
      pp = rows->p_powers[x];
      qq = rows->q_powers[n - x];
      found_powers = true;
    }
  }
  if (!found_c) c = cr_exp_scaled(log_choose(n, x));
  if (!found_powers) {
    pp = cr_pow_scaled(p, x);
    qq = cr_pow_scaled(1.0 - p, n - x);
  }
  return combine(pp, qq, c);
}

// log_choose's steps, with each log-factorial of 0..n taken once.
void binomial_coefficients(int n, std::vector<ScaledDouble>* choose) {
  choose->resize(n < 0 ? 0 : n + 1);
  if (n < 0) return;
  std::vector<double> lf(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) lf[i] = log_factorial(i);
  for (int x = 0; x <= n; ++x) (*choose)[x] = cr_exp_scaled(lf[n] - (lf[x] + lf[n - x]));
}

void binomial_row(int n, double p, const ScaledDouble* choose, double* out, int stride) {
  if (n < 0) return;
  std::vector<ScaledDouble> p_powers(static_cast<std::size_t>(n) + 1), q_powers(static_cast<std::size_t>(n) + 1);
  power_table(p, 0, n + 1, p_powers.data());
  power_table(1.0 - p, 0, n + 1, q_powers.data());
  binomial_row_from_powers(n, p_powers.data(), q_powers.data(), choose, out, stride);
}

void power_table(double base, int first, int count, ScaledDouble* out) { cr_power_row(base, first, count, out); }

#ifdef DIFFCI_AVX2_ROWS
namespace {

bool rows_have_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// The mantissas and exponents of v[0..3] in that order: a ScaledDouble is a
// double and an integer side by side, so two loads hold four of them as
// m0 e0 m1 e1 | m2 e2 m3 e3; unpacking gives m0 m2 m1 m3, which one
// permutation puts in order.
__attribute__((target("avx2"))) inline void load_four(const ScaledDouble* v, __m256d* m, __m256i* e) {
  const __m256d a = _mm256_loadu_pd(reinterpret_cast<const double*>(v));
  const __m256d b = _mm256_loadu_pd(reinterpret_cast<const double*>(v + 2));
  *m = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0xD8);
  *e = _mm256_castpd_si256(_mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), 0xD8));
}

// combine() four values at a time, for x = 0 .. done - 1 (returned): in
// every lane the steps of combine's common case, t = p^x C(n, x), then
// (q^(n - x) t) 2^e, which is combine's value where both powers are non-zero
// and e lies in [-1018, 0] (see product_to_double); every other lane takes
// combine itself.
__attribute__((target("avx2"))) int combine_four_at_a_time(int n, int from, int to, const ScaledDouble* p_powers,
                                                          const ScaledDouble* q_powers, const ScaledDouble* choose,
                                                          double* out, long stride) {
  const __m256d zero = _mm256_setzero_pd();
  const __m256i above = _mm256_set1_epi64x(0), below = _mm256_set1_epi64x(-1018),
                bias = _mm256_set1_epi64x(1023),
                far = _mm256_set1_epi64x(-2044);
  alignas(32) double r_out[4];
  int x = from;
  for (; x + 3 <= to; x += 4) {
    __m256d pm, cm, qm;
    __m256i pe, ce, qe;
    load_four(p_powers + x, &pm, &pe);
    load_four(choose + x, &cm, &ce);
    // q^(n - x - l) for l = 0..3 lies at q_powers[n - x - 3 .. n - x],
    // backwards.
    load_four(q_powers + (n - x - 3), &qm, &qe);
    qm = _mm256_permute4x64_pd(qm, 0x1B);
    qe = _mm256_castpd_si256(_mm256_permute4x64_pd(_mm256_castsi256_pd(qe), 0x1B));
    const __m256d t = _mm256_mul_pd(pm, cm);
    const __m256i e = _mm256_add_epi64(_mm256_add_epi64(qe, pe), ce);
    const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi64(e, above), _mm256_cmpgt_epi64(below, e));
    const __m256d zeros = _mm256_or_pd(_mm256_cmp_pd(pm, zero, _CMP_EQ_OQ), _mm256_cmp_pd(qm, zero, _CMP_EQ_OQ));
    int slow = _mm256_movemask_pd(_mm256_or_pd(_mm256_castsi256_pd(outside), zeros));
    const __m256d scale = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(e, bias), 52));
    __m256d r = _mm256_mul_pd(_mm256_mul_pd(qm, t), scale);
    if (slow != 0) {
      // Below the normal range (the tails of long rows): product_to_double's
      // steps in every lane. For e in [-2044, -1019] the exponent is split
      // into halves ceil(e / 2) and floor(e / 2), both in [-1022, -509], so
      // each factor scaled by its half stays a normal double (exact) and the
      // one multiplication rounds the exact product once; below -2044 the
      // value is under 2^-2040, far below half the smallest subnormal, and
      // rounds to +0 (every factor is positive here).
      const __m256i deep = _mm256_cmpgt_epi64(below, e);
      const __m256i split = _mm256_andnot_si256(_mm256_cmpgt_epi64(far, e), deep);
      const __m256i minus_e = _mm256_sub_epi64(_mm256_setzero_si256(), e);
      const __m256i e_hi = _mm256_sub_epi64(_mm256_setzero_si256(), _mm256_srli_epi64(minus_e, 1));
      const __m256i e_lo = _mm256_sub_epi64(e, e_hi);
      const __m256d s_hi = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(e_hi, bias), 52));
      const __m256d s_lo = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(e_lo, bias), 52));
      const __m256d halves = _mm256_mul_pd(_mm256_mul_pd(qm, s_hi), _mm256_mul_pd(t, s_lo));
      r = _mm256_blendv_pd(r, halves, _mm256_castsi256_pd(split));
      r = _mm256_andnot_pd(_mm256_castsi256_pd(_mm256_andnot_si256(split, deep)), r);
      // Lanes with a zero power, or above the normal range, stay scalar.
      slow &= ~_mm256_movemask_pd(_mm256_andnot_pd(zeros, _mm256_castsi256_pd(deep)));
    }
    _mm256_store_pd(r_out, r);
    double* to = out + x * stride;
    if (slow == 0) {
      to[0] = r_out[0];
      to[stride] = r_out[1];
      to[2 * stride] = r_out[2];
      to[3 * stride] = r_out[3];
      continue;
    }
    for (int l = 0; l < 4; ++l) {
      const int k = x + l;
      to[l * stride] = (slow >> l) & 1 ? combine(p_powers[k], q_powers[n - k], choose[k]) : r_out[l];
    }
  }
  return x;
}

}  // namespace
#endif

void binomial_row_within(int n, int lo, int hi, const ScaledDouble* p_powers, const ScaledDouble* q_powers,
                         const ScaledDouble* choose, double* out, int stride) {
  for (int x = 0; x < lo; ++x) out[static_cast<long>(x) * stride] = 0.0;
  int x = lo;
#ifdef DIFFCI_AVX2_ROWS
  if (hi - lo >= 7 && rows_have_avx2()) x = combine_four_at_a_time(n, lo, hi, p_powers, q_powers, choose, out, stride);
#endif
  for (; x <= hi; ++x) out[static_cast<long>(x) * stride] = combine(p_powers[x], q_powers[n - x], choose[x]);
  for (x = hi + 1; x <= n; ++x) out[static_cast<long>(x) * stride] = 0.0;
}

void binomial_row_from_powers(int n, const ScaledDouble* p_powers, const ScaledDouble* q_powers,
                              const ScaledDouble* choose, double* out, int stride) {
  binomial_row_within(n, 0, n, p_powers, q_powers, choose, out, stride);
}

// combine() gives +0 where e = e(p^x) + e(q^(n - x)) + e(C) <= -1078: the
// exact product of its mantissas is below 8, so the value is below 2^-1075,
// under half the smallest subnormal. A correctly rounded power's exponent
// is at most floor(log2 of the exact power) + 1, so e <= h(x) + 2 with
// h(x) = e(C) + x log2 p + (n - x) log2 q (real logs; the doubles computed
// here are within 1e-6 of them for n up to 2^20), and the value is +0
// wherever h(x) < -1081. The coefficients are exp of the rounded
// log_choose, within 1e-6 of ln C(n, x) for n up to 2^20, and
// e(C) lies in (log2 C - 1.01, log2 C + 0.01]; so with G(x) the real
// log2 of C(n, x) p^x q^(n - x), which is concave in x, h(x) lies in
// (G(x) - 1.02, G(x) + 0.02). The set I = {x : G(x) >= -1083} is therefore
// an interval that holds every x with h(x) >= -1081, and h(x) < -1085 puts
// x outside it. Starting from an x0 with h(x0) >= -1082 (so x0 is in I),
// each bisection below keeps one end where h >= -1085 and one outside I;
// it ends next to an x outside I, and everything beyond lies outside too.
// Where h(n) >= -1083, G(n) > -1083.02 and, G being concave, G > -1083.02
// from x0 to n, so h > -1084.04 at every probe: the bisection up would end
// at n, which is taken at once; likewise at 0 for the bisection down.
void binomial_support(int n, double p, const ScaledDouble* choose, int* lo, int* hi) {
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
  if (!(h(n) >= -1083.0)) {
    int in = x0, out = n + 1;  // h(in) >= -1085; out beyond the row or outside I
    while (out - in > 1) {
      const int mid = in + (out - in) / 2;
      (h(mid) >= -1085.0 ? in : out) = mid;
    }
    *hi = out - 1;
  }
  if (!(h(0) >= -1083.0)) {
    int in = x0, out = -1;
    while (in - out > 1) {
      const int mid = out + (in - out) / 2;
      (h(mid) >= -1085.0 ? in : out) = mid;
    }
    *lo = out + 1;
  }
}

}  // namespace diffci
