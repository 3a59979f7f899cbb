#include "region/fix_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "region/cell_bitset.h"

namespace diffci {

namespace {

// Factors that rise to a peak and fall after it, with runs of equal values
// and zeros at the ends.
std::vector<double> peaked_factors(int n, int peak, std::mt19937_64* random) {
  std::uniform_real_distribution<double> step(0.0, 1.0);
  std::vector<double> f(static_cast<std::size_t>(n) + 1);
  f[peak] = 0.5;
  for (int x = peak - 1; x >= 0; --x) f[x] = step(*random) < 0.2 ? f[x + 1] : f[x + 1] * step(*random);
  for (int x = peak + 1; x <= n; ++x) f[x] = step(*random) < 0.2 ? f[x - 1] : f[x - 1] * step(*random);
  if (peak > 0) f[0] = 0.0;
  if (peak < n) f[n] = 0.0;
  return f;
}

// Falling thresholds, with cells leaving the wanted set between them,
// against the plain answer: every wanted cell of the spans above the
// threshold not taken before, each exactly once; and the reach at or above
// every probability left. In every other round the cells taken stay in the
// wanted set.
TEST(FixRuns, TakesExactlyTheWantedCellsAboveFallingThresholds) {
  std::mt19937_64 random(11);
  FixRuns runs;  // started again each round, as for each delta
  for (int round = 0; round < 52; ++round) {
    // The later rounds have rows enough for many runs under way at once.
    const int n1 = round < 40 ? 1 + static_cast<int>(random() % 30) : 100 + static_cast<int>(random() % 600);
    const int n2 = static_cast<int>(random() % 40);
    const int width = n2 + 1, cells = (n1 + 1) * width;
    const int peak1 = static_cast<int>(random() % (n1 + 1)), peak2 = static_cast<int>(random() % (n2 + 1));
    const std::vector<double> f1 = peaked_factors(n1, peak1, &random);
    const std::vector<double> f2 = peaked_factors(n2, peak2, &random);
    std::vector<int> row_lo(n1 + 1), row_hi(n1 + 1);
    for (int x1 = 0; x1 <= n1; ++x1) {
      row_lo[x1] = static_cast<int>(random() % width);
      row_hi[x1] = static_cast<int>(random() % width);  // an empty span when below row_lo
    }
    CellBitset wanted;
    wanted.resize(cells);
    std::vector<int> left;
    for (int x1 = 0; x1 <= n1; ++x1)
      for (int x2 = row_lo[x1]; x2 <= row_hi[x1]; ++x2)
        if (random() % 5 != 0) {
          wanted.set(x1 * width + x2);
          left.push_back(x1 * width + x2);
        }
    runs.start(FixRuns::Layout{f1.data(), f2.data(), 1, n1, peak1, peak2, f2[peak2], row_lo.data(), row_hi.data(),
                               width});
    // Large steps, or in half the rounds many small ones, each reaching a
    // few runs among many under way.
    std::vector<double> thresholds = {0.3, 0.1, 0.1, 0.03, 0.01, 1e-3, 1e-5, 1e-9, 0.0, 0.0, -1.0};
    if (round % 4 >= 2) {
      thresholds.clear();
      for (double t = 0.5; t > 1e-12; t *= 0.8) thresholds.push_back(t);
      thresholds.push_back(0.0);
    }
    for (double threshold : thresholds) {
      // Some cells leave the set before the call.
      for (int c : left)
        if (random() % 7 == 0) wanted.reset(c);
      std::vector<int> want;
      for (int c : left)
        if (wanted.contains(c) && f1[c / width] * f2[c % width] > threshold) want.push_back(c);
      std::vector<int> taken(static_cast<std::size_t>(cells));
      taken.resize(static_cast<std::size_t>(runs.take_above(threshold, wanted, taken.data())));
      std::vector<char> handed(static_cast<std::size_t>(cells), 0);
      for (int c : taken) {
        handed[c] = 1;
        if (round % 2 == 0) wanted.reset(c);  // as fixed cells leave the free cells
      }
      std::sort(taken.begin(), taken.end());
      ASSERT_EQ(taken, want) << "round " << round << ", threshold " << threshold;
      std::vector<int> still;
      for (int c : left)
        if (wanted.contains(c) && !handed[c]) still.push_back(c);
      left = still;
      for (int c : left) ASSERT_LE(f1[c / width] * f2[c % width], runs.reach()) << "round " << round;
    }
  }
}

}  // namespace

}  // namespace diffci
