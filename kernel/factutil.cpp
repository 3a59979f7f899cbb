#include "kernel/factutil.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "kernel/correctly_rounded.h"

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
  if (pp.mantissa == 0.0 || qq.mantissa == 0.0) return qq.mantissa * (pp.mantissa * c.mantissa);
  const double t = pp.mantissa * c.mantissa;  // in [1, 4): the 53-bit rounding of the exact product
  return scaled::product_to_double(qq.mantissa, t, qq.exponent + pp.exponent + c.exponent);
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

void binomial_coefficients(int n, std::vector<ScaledDouble>* choose) {
  choose->resize(n < 0 ? 0 : n + 1);
  for (int x = 0; x <= n; ++x) (*choose)[x] = cr_exp_scaled(log_choose(n, x));
}

void binomial_row(int n, double p, const ScaledDouble* choose, double* out, int stride) {
  if (n < 0) return;
  std::vector<ScaledDouble> p_powers(static_cast<std::size_t>(n) + 1), q_powers(static_cast<std::size_t>(n) + 1);
  power_table(p, 0, n + 1, p_powers.data());
  power_table(1.0 - p, 0, n + 1, q_powers.data());
  binomial_row_from_powers(n, p_powers.data(), q_powers.data(), choose, out, stride);
}

void power_table(double base, int first, int count, ScaledDouble* out) { cr_power_row(base, first, count, out); }

void binomial_row_from_powers(int n, const ScaledDouble* p_powers, const ScaledDouble* q_powers,
                              const ScaledDouble* choose, double* out, int stride) {
  for (int x = 0; x <= n; ++x) out[static_cast<long>(x) * stride] = combine(p_powers[x], q_powers[n - x], choose[x]);
}

}  // namespace diffci
