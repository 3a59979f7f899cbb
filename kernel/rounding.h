#ifndef KERNEL_ROUNDING_H_
#define KERNEL_ROUNDING_H_

#include <string>

namespace diffci {

// Digits of a double cut at a fixed decimal place: the number is
// 0.digits x 10^position, negative when `negative` is set.
struct FixedDigits {
  std::string digits;
  int position = 0;
  bool negative = false;
};

// The digits of `value` with `count` places after the decimal point
// (negative for tens, hundreds, ...), rounded half-up in magnitude from the
// 17-significant-digit rendering of the double, never from its exact value.
FixedDigits fixed_digits(double value, int count);

// The same cut made from the 17-significant-digit rendering of a finite
// value (significant_digits), so that one rendering serves several cuts.
FixedDigits significant_digits(double value);
FixedDigits fixed_digits_of(const FixedDigits& significant, int count);

// `value` rounded half-up in magnitude to `digits` decimal places, decided on
// the 17-significant-digit rendering. digits outside -15..15 returns value.
double round_decimals(double value, int digits);

}  // namespace diffci

#endif  // KERNEL_ROUNDING_H_
