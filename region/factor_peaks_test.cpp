#include "region/factor_peaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "tests/random_factors.h"

namespace diffci {

// The peak of a row of factors, against the plain definition: the first
// largest value, where no value rises after one has fallen and every value
// is finite and not negative.
TEST(FactorPeaks, FactorPeakIsTheFirstLargestOfARiseAndFall) {
  auto plain = [](const std::vector<double>& f) {
    int peak = 0;
    bool fallen = false;
    for (std::size_t x = 0; x < f.size(); ++x) {
      if (!(f[x] >= 0.0 && f[x] <= DBL_MAX)) return -1;
      if (x > 0 && f[x] < f[x - 1]) fallen = true;
      if (x > 0 && f[x] > f[x - 1] && fallen) return -1;
      if (f[x] > f[peak]) peak = static_cast<int>(x);
    }
    return peak;
  };
  std::mt19937_64 random(5);
  const double odd[] = {NAN, INFINITY, -1.0, -0.0, DBL_MAX};
  for (int round = 0; round < 20000; ++round) {
    const int n = static_cast<int>(random() % (round % 2 == 0 ? 12 : 40));
    std::vector<double> f = random_factors(random, n, random() % 4 != 0);
    if (random() % 3 == 0) {
      for (double& v : f) v = std::round(v * 4.0) / 4.0;
    }
    if (random() % 8 == 0) f[random() % f.size()] = odd[random() % 5];
    EXPECT_EQ(factor_peak(f.data(), n), plain(f)) << "round " << round;
  }
}

// The peak of a row that is +0 outside lo..hi, from lo..hi alone, against
// factor_peak of the whole row; where there is one, the row's values within
// lo..hi are copied.
TEST(FactorPeaks, GatheredPeakIsThePeakOfTheWholeRow) {
  std::mt19937_64 random(11);
  const double odd[] = {NAN, INFINITY, -1.0, -0.0, DBL_MAX};
  for (int round = 0; round < 20000; ++round) {
    const int n = static_cast<int>(random() % 40);
    const int lo = static_cast<int>(random() % (n + 1)), hi = lo + static_cast<int>(random() % (n + 1 - lo));
    std::vector<double> row = random_factors(random, hi - lo, random() % 4 != 0);
    if (random() % 3 == 0) {
      for (double& v : row) v = std::round(v * 4.0) / 4.0;
    }
    if (random() % 8 == 0) row[random() % row.size()] = odd[random() % 5];
    if (random() % 10 == 0) std::fill(row.begin(), row.end(), random() % 2 == 0 ? 0.0 : -0.0);
    std::vector<double> f(n + 1, 0.0);
    std::copy(row.begin(), row.end(), f.begin() + lo);
    std::vector<double> copied(n + 1, -7.0);
    const int peak = copy_factor_peak(f.data(), lo, hi, copied.data());
    ASSERT_EQ(peak, factor_peak(f.data(), n)) << "round " << round;
    if (peak >= 0) {
      for (int x = lo; x <= hi; ++x) EXPECT_EQ(std::signbit(copied[x]), std::signbit(f[x])) << "round " << round;
      for (int x = lo; x <= hi; ++x) EXPECT_EQ(copied[x], f[x]) << "round " << round << " x " << x;
    }
  }
}

}  // namespace diffci
