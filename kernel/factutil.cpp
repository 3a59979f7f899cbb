#include "kernel/factutil.h"

#include <cassert>
#include <cmath>
#include <mutex>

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
    s = s + std::log(static_cast<double>(i));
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
    shift = -std::log(prod);
  }
  const double w = 1.0 / (z * z);
  const double series = (((SERIES_7 * w + SERIES_5) * w - SERIES_3) * w + SERIES_1) / z;
  return ((std::log(z) * (z - 0.5) + shift) - z + HALF_LOG_TWO_PI) + series;
}

double log_choose(int n, int r) {
  assert(n >= r && "factutil: n >= r");
  if (r < 0 || n < r) return 0.0;
  const double a = log_factorial(n);
  const double b = log_factorial(n - r);
  const double c = log_factorial(r);
  return a - (c + b);
}

double binomial_pmf(int n, double p, int x) {
  if (x < 0 || x > n) return 0.0;
  const double c = std::exp(log_choose(n, x));
  const double t = std::pow(p, static_cast<double>(x)) * c;
  return std::pow(1.0 - p, static_cast<double>(n - x)) * t;
}

void binomial_coefficients(int n, std::vector<double>* choose) {
  choose->resize(n < 0 ? 0 : n + 1);
  for (int x = 0; x <= n; ++x) (*choose)[x] = std::exp(log_choose(n, x));
}

namespace {

// pow(base, k), calling pow only where its value is not fixed by its
// definition: pow(x, 0) is 1 for every x; pow(1, y) is 1 and pow(+0, y) is
// +0 for every y > 0 (so the rows of p = +0 and p = 1, where q = 1 - 1 is
// +0, need no call at all).
inline double power(double base, int k) {
  if (k == 0) return 1.0;
  if (base == 1.0 || (base == 0.0 && !std::signbit(base))) return base;
  return std::pow(base, static_cast<double>(k));
}

}  // namespace

// The steps of binomial_pmf in its order; only exp(log_choose) is taken from
// the table, where it was computed by the same expression.
void binomial_row(int n, double p, const double* choose, double* out, int stride) {
  const double q = 1.0 - p;
  for (int x = 0; x <= n; ++x) {
    const double t = power(p, x) * choose[x];
    out[static_cast<long>(x) * stride] = power(q, n - x) * t;
  }
}

void power_table(double base, int first, int count, double* out) {
  for (int k = first < 0 ? 0 : first; k < count; ++k) out[k] = power(base, k);
}

void binomial_row_from_powers(int n, const double* p_powers, const double* q_powers, const double* choose,
                              double* out, int stride) {
  for (int x = 0; x <= n; ++x) {
    const double t = p_powers[x] * choose[x];
    out[static_cast<long>(x) * stride] = q_powers[n - x] * t;
  }
}
