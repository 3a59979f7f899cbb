#include "region/line_check.h"

#include "region/band_coverage.h"
#include "region/certified.h"

namespace diffci {

LineMinimum line_minimum(BandCoverage* coverage, int k) {
  const std::int64_t t = band_of(k).t_mid;
  const std::int64_t end = LATTICE_SCALE + t;  // p1 at p2 = 1
  const std::int64_t step = LATTICE_SCALE / LINE_CHECK_STEPS;
  coverage->forget_if_large();
  LineMinimum low;
  auto look = [&](std::int64_t u) {
    const double v = coverage->at(u, u - t);
    if (v < low.value) {
      low.value = v;
      low.i1 = u;
      low.i2 = u - t;
    }
  };
  for (std::int64_t u = 0; u < end; u += step) look(u);
  look(end);
  return low;
}

}  // namespace diffci
