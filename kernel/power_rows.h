#ifndef KERNEL_POWER_ROWS_H_
#define KERNEL_POWER_ROWS_H_

#include "kernel/scaled_double.h"

namespace diffci {

// out[k] = cr_pow_scaled(base, k) for k = first..count - 1, each by one
// double-double multiplication from the one before (in a few independent
// pieces). Takes the fused multiply-add, and AVX2, where the processor has
// them; every value is correctly rounded whichever path computed it.
void cr_power_row(double base, int first, int count, ScaledDouble* out);

// The same row by the portable double-double products alone: the same
// bits, kept apart so that tests compare both paths on any machine.
void cr_power_row_portable(double base, int first, int count, ScaledDouble* out);

}  // namespace diffci

#endif  // KERNEL_POWER_ROWS_H_
