/*
 * Compares FixBuckets with a plain set of the cells not yet taken, once with a positive cutoff and
 * once with a negative one that admits probability 0.
 */
#include "region/fix_buckets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace diffci {

namespace {

// Falling thresholds against the plain answer: every cell above the
// threshold, each exactly once, equal probabilities staying.
TEST(FixBuckets, TakesExactlyTheCellsAboveFallingThresholds) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> exponent(-12.0, 0.0);
  for (double cutoff : {1e-4, -1.0}) {
    std::vector<double> prob(500);
    for (double& p : prob) p = std::pow(10.0, exponent(random));
    prob[0] = 0.0;
    prob[1] = prob[2] = 0.003;  // equal to a threshold below
    FixBuckets index;
    index.start(cutoff);
    std::set<int> left;
    for (int c = 0; c < static_cast<int>(prob.size()); ++c)
      if (prob[c] > cutoff) {
        index.add(prob[c], c);
        left.insert(c);
      }
    index.finish();
    for (double threshold : {0.5, 0.01, 0.003, 0.0029999, 0.001, 0.00015, 0.0001}) {
      // take_above needs a threshold not below the cutoff; 0.0001 equals the first cutoff and is
      // still tried.
      if (threshold < cutoff) break;
      std::vector<int> taken;
      index.take_above(threshold, [&](int c) { taken.push_back(c); });
      std::vector<int> want;
      for (int c : left)
        if (prob[c] > threshold) want.push_back(c);
      std::sort(taken.begin(), taken.end());
      EXPECT_EQ(taken, want) << "threshold " << threshold << ", cutoff " << cutoff;
      // A cell handed out a second time at a later threshold would then be missing from want and
      // fail the comparison.
      for (int c : want) left.erase(c);
    }
    if (cutoff < 0) {
      std::vector<int> taken;
      index.take_above(0.0, [&](int c) { taken.push_back(c); });
      for (int c : taken) EXPECT_GT(prob[c], 0.0);
      // taken is not emptied between these two calls, so its size counts both: the cell of
      // probability 0 stays at threshold 0.0 and comes out only at -0.5.
      index.take_above(-0.5, [&](int c) { taken.push_back(c); });
      EXPECT_EQ(taken.size(), left.size());
    }
  }
}

}  // namespace

}  // namespace diffci
