#ifndef KERNEL_EXACT_EVALUATION_H_
#define KERNEL_EXACT_EVALUATION_H_

#include <cstdint>

#include "kernel/multiprecision.h"

// The slow side of the correctly rounded functions: each result is enclosed
// in an interval of integers with rigorous bounds, at a working precision that
// doubles until the whole interval rounds to one value (Ziv's strategy). An
// integral power is exact once the precision holds every bit of it, so its
// loop ends at an exact midpoint too; exp(y) for y != 0 and log(x) for
// x != 1 are transcendental, never a midpoint, so their loops end as well.

namespace mp {

// base^k, k >= 0, correctly rounded into the format. base finite.
Rounded exact_power(double base, std::int64_t k, Format format);

// exp(y), correctly rounded into the format. |y| < 2^31.
Rounded exact_exp(double y, Format format);

// log(x) for finite x > 0, correctly rounded into binary64.
Rounded exact_log(double x);

}  // namespace mp

#endif  // KERNEL_EXACT_EVALUATION_H_
