/*
 * Turns the shortfall figures of a classic result into one warning line, or into nothing when
 * neither condition is met.
 */
#include "app/shortfall_warning.h"

#include <cstdio>

namespace diffci {

std::string shortfall_warning(const Result& result) {
  if (result.method != Method::classic) return "";
  const Shortfall& s = result.shortfall;
  const double level = 1.0 - result.alpha;
  // At alpha 0.05 the level is 0.95, so lowest must be under 0.945 to count. Without a
  // measurement, lowest is not consulted.
  const bool falls = s.measured && s.lowest < level - CLEAR_SHORTFALL;
  if (!falls && s.missing == 0) return "";
  std::string line = "diffci: warning: the classic intervals keep 1 - alpha only at their nuisance points";
  if (falls) {
    char buf[320];
    std::snprintf(buf, sizeof buf,
                  "; between them a region's probability falls to %.4f, %.4f below %.4g (delta %.4f, p1 = %.4f, "
                  "p2 = %.4f)",
                  s.lowest, level - s.lowest, level, s.delta, s.p1, s.p2);
    line += buf;
  }
  // Missing outcomes are reported on their own too, even when no probability falls clearly below
  // the level.
  if (s.missing > 0) {
    line += "; " + std::to_string(s.missing) + (s.missing == 1 ? " outcome has" : " outcomes have") + " no interval";
  }
  line += "; --method certified keeps 1 - alpha everywhere";
  return line;
}

}  // namespace diffci
