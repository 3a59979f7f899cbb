#ifndef TESTS_RANDOM_FACTORS_H_
#define TESTS_RANDOM_FACTORS_H_

#include <random>
#include <vector>

namespace diffci {

// Factors of one arm: a rise and a fall, with plateaus, repeated values and
// zeros at the ends; or, now and then, an arbitrary sequence.
inline std::vector<double> random_factors(std::mt19937_64& random, int n, bool shaped) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> f(n + 1);
  if (!shaped) {
    for (double& v : f) v = unit(random) < 0.2 ? 0.0 : unit(random);
    return f;
  }
  const int peak = static_cast<int>(random() % (n + 1));
  f[peak] = 0.2 + unit(random);
  for (int x = peak - 1; x >= 0; --x) f[x] = unit(random) < 0.3 ? f[x + 1] : f[x + 1] * unit(random);
  for (int x = peak + 1; x <= n; ++x) f[x] = unit(random) < 0.3 ? f[x - 1] : f[x - 1] * unit(random);
  if (unit(random) < 0.3) f[0] = 0.0;
  return f;
}

}  // namespace diffci

#endif  // TESTS_RANDOM_FACTORS_H_
