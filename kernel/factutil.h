#ifndef KERNEL_FACTUTIL_H_
#define KERNEL_FACTUTIL_H_

#include <vector>

#include "kernel/scaled_double.h"

namespace diffci {

// Binomial probabilities through log-factorials. Every function evaluates in
// a fixed order, because that order decides the bits of every probability the
// region construction compares, and every log, exp and power in it is
// correctly rounded (kernel/correctly_rounded), so the bits are the same on
// every platform. Range: sample sizes from 0 to 2^31 - 2; the coefficients
// and powers carry their own binary exponents, so no intermediate overflows
// or underflows at any size.

// Number of log-factorials held in the table; larger arguments use log_gamma.
constexpr int LOG_FACTORIAL_TABLE_SIZE = 500;

// Builds the log-factorial table if it is not built yet. Must be called once
// before the kernel is used from several threads.
void prepare_log_factorials();

// ln(index!) for index >= 0: a running sum of logarithms below 500, the
// Stirling series above. A negative index gives 0.0.
double log_factorial(int index);

// ln Gamma(x) for x > 0 by the Stirling series, shifted up to 7; 0.0 otherwise.
double log_gamma(double x);

// ln C(n, r) for 0 <= r <= n; asserts n >= r. A negative r gives 0.0.
double log_choose(int n, int r);

// C(n, x) p^x (1 - p)^(n - x) for 0 <= x <= n; 0.0 for x outside 0..n.
// p is used as given, neither tested nor clamped. The coefficient is the
// correctly rounded exp(log_choose(n, x)) and the powers are correctly
// rounded, each carried with an exponent of its own; the result is
// (1 - p)^(n - x) * (p^x * C), each product rounded to 53 bits and the last
// one rounded once into a double (subnormal or zero only where the
// probability itself is that small). Valid for every n >= 0 that fits int.
double binomial_pmf(int n, double p, int x);

// The probability from its three parts, in binomial_pmf's order: p_power =
// p^x, q_power = (1 - p)^(n - x) and choose = C(n, x), each correctly
// rounded.
inline double binomial_term(const ScaledDouble& p_power, const ScaledDouble& q_power, const ScaledDouble& choose) {
  if (p_power.mantissa == 0.0 || q_power.mantissa == 0.0) return q_power.mantissa * (p_power.mantissa * choose.mantissa);
  const double t = p_power.mantissa * choose.mantissa;  // in [1, 4): the 53-bit rounding of the exact product
  return scaled::product_to_double(q_power.mantissa, t, q_power.exponent + p_power.exponent + choose.exponent);
}

// The same probabilities for x = 0..n at once, each bit for bit
// binomial_pmf(n, p, x): choose[x] must hold exp(log_choose(n, x)) as
// binomial_coefficients gives it, which does not depend on p.
void binomial_coefficients(int n, std::vector<ScaledDouble>* choose);
void binomial_row(int n, double p, const ScaledDouble* choose, double* out, int stride);

// out[k] = base^k, correctly rounded with an exponent of its own, for
// k = first..count - 1. Where the value is fixed by its definition (k = 0,
// base 0 or +-1) it is not computed.
void power_table(double base, int first, int count, ScaledDouble* out);

// The row of binomial_row from the powers of p and of q = 1 - p as
// power_table gives them (p_powers[x] = p^x, q_powers[k] = q^k, both for
// 0..n): the same steps in the same order, so the same bits.
void binomial_row_from_powers(int n, const ScaledDouble* p_powers, const ScaledDouble* q_powers,
                              const ScaledDouble* choose, double* out, int stride);

// The x outside which binomial_pmf(n, p, x) is certainly +0, as a range
// [*lo, *hi] of 0..n: its value rounds to zero there whatever the powers'
// last bits. The whole of 0..n where p is not a normal double strictly
// between 0 and 1 (or where no such range is found).
void binomial_support(int n, double p, const ScaledDouble* choose, int* lo, int* hi);
// binomial_row_from_powers for x in lo..hi alone, +0 elsewhere: p_powers[x]
// and q_powers[n - x] are read only for x in lo..hi. With the range of
// binomial_support it is the whole row, bit for bit.
void binomial_row_within(int n, int lo, int hi, const ScaledDouble* p_powers, const ScaledDouble* q_powers,
                         const ScaledDouble* choose, double* out, int stride);

}  // namespace diffci

#endif  // KERNEL_FACTUTIL_H_
