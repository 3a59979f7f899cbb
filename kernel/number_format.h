#ifndef KERNEL_NUMBER_FORMAT_H_
#define KERNEL_NUMBER_FORMAT_H_

#include <string>

namespace diffci {

// `value` in the %g style with 6 significant digits, rounded half-up in
// magnitude from its 17-significant-digit rendering; exponent form with a
// sign and at least three exponent digits ("1e-005"); trailing zeros and a
// bare point removed; any zero is "0". Same bytes on every platform.
std::string format_general(double value);

// The same text, always made from the 17-digit rendering: format_general
// writes whole thousandths (every bound of a report) straight from their
// integer, and is tested against this on all of them.
std::string format_general_in_full(double value);

}  // namespace diffci

#endif  // KERNEL_NUMBER_FORMAT_H_
