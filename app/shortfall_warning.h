#ifndef APP_SHORTFALL_WARNING_H_
#define APP_SHORTFALL_WARNING_H_

#include <string>

#include "diffci/diffci.h"

namespace diffci {

// A classic region falls clearly below the level when its probability on
// its own delta line is more than this below it. Measured: 0.0008 below at
// 10 x 12, 0.002 at 20 x 20, 0.004 at 30 x 30 (alpha 0.05), where the
// intervals keep 1 - alpha over the square to within a few thousandths;
// 0.019 at 50 x 50 and 0.65 at 100 x 100.
constexpr double CLEAR_SHORTFALL = 0.005;

// The one line (without a line end) that a classic run prints on the
// standard error when its regions fall clearly below the level between
// their nuisance points or its report leaves outcomes without an interval;
// "" otherwise, and for certified runs.
std::string shortfall_warning(const Result& result);

}  // namespace diffci

#endif  // APP_SHORTFALL_WARNING_H_
