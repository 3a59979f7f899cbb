#include "region/line_check.h"

#include <vector>

#include "region/band_coverage.h"
#include "region/certified.h"

namespace diffci {

LineMinimum line_minimum(BandCoverage* coverage, int k) {
  const std::int64_t t = band_of(k).t_mid;
  const std::int64_t end = LATTICE_SCALE + t;  // p1 at p2 = 1
  const std::int64_t step = LATTICE_SCALE / LINE_CHECK_STEPS;
  coverage->forget_if_large();
  std::vector<std::int64_t> p1s, p2s;
  for (std::int64_t u = 0; u < end; u += step) p1s.push_back(u);
  p1s.push_back(end);
  for (const std::int64_t u : p1s) p2s.push_back(u - t);
  // Each value depends on its point alone: all are evaluated at once, then
  // met in the order of the line.
  std::vector<double> values(p1s.size());
  coverage->at_many(p1s.data(), p2s.data(), static_cast<int>(p1s.size()), values.data());
  LineMinimum low;
  for (std::size_t j = 0; j < p1s.size(); ++j) {
    if (values[j] < low.value) {
      low.value = values[j];
      low.i1 = p1s[j];
      low.i2 = p2s[j];
    }
  }
  return low;
}

}  // namespace diffci
