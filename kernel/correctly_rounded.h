#ifndef KERNEL_CORRECTLY_ROUNDED_H_
#define KERNEL_CORRECTLY_ROUNDED_H_

#include "kernel/power_rows.h"
#include "kernel/scaled_double.h"

namespace diffci {

// Correctly rounded log, exp and integral powers: round to nearest, ties to
// even, the same bits on every platform and with every compiler, since no
// result of the platform's log, exp or pow is used. Each function first
// evaluates in double-double arithmetic with a rigorous error bound; where
// the bound cannot decide the rounding it falls back to the exact or
// ever more precise evaluation of kernel/exact_evaluation.
//
// Range: log for every finite x > 0; exp for |y| < 2^31; powers for every
// finite base and 0 <= k < 2^31. The scaled forms never overflow or
// underflow; the binary64 forms round into doubles with subnormals.

// log(x) for finite x > 0.
double cr_log(double x);

// exp(y) as a scaled double (53 bits, unbounded exponent), |y| < 2^31.
ScaledDouble cr_exp_scaled(double y);

// exp(y) in binary64 (subnormal or zero below, infinity above the range).
double cr_exp(double y);

// base^k in binary64 and as a scaled double, k >= 0. base^0 = 1 for every
// base, including 0.
double cr_pow(double base, int k);
ScaledDouble cr_pow_scaled(double base, int k);

// Rows of powers (cr_power_row) are declared in kernel/power_rows.h.

// How many results so far needed the exact evaluation (all threads).
long cr_fallbacks();

}  // namespace diffci

#endif  // KERNEL_CORRECTLY_ROUNDED_H_
