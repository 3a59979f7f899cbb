#include "region/frontier_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace {

// Pushes and takes interleaved at random, against the plain answer: the
// largest probability first, then the smallest touch; cells reported gone
// are dropped.
TEST(FrontierQueue, TakesLargestProbabilityThenSmallestTouch) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> exponent(-40.0, 0.0);
  std::uniform_int_distribution<int> coin(0, 3);
  FrontierQueue queue;
  for (int round = 0; round < 3; ++round) {
    queue.clear();
    std::vector<std::tuple<double, int, int>> plain;  // prob, touch, cell
    std::set<int> gone;
    int next_cell = 0;
    for (int step = 0; step < 3000; ++step) {
      if (coin(random) != 0 || plain.empty()) {
        // Some probabilities repeat, to exercise the touch order.
        double p = std::pow(2.0, exponent(random));
        if (coin(random) == 0 && !plain.empty()) p = std::get<0>(plain[random() % plain.size()]);
        const int touch = static_cast<int>(random() % 100000);
        const int cell = next_cell++;
        queue.push(p, touch, cell);
        plain.emplace_back(p, touch, cell);
        if (coin(random) == 0) gone.insert(cell);
        continue;
      }
      auto best = plain.end();
      for (auto it = plain.begin(); it != plain.end(); ++it) {
        if (gone.count(std::get<2>(*it))) continue;
        if (best == plain.end() || std::get<0>(*it) > std::get<0>(*best) ||
            (std::get<0>(*it) == std::get<0>(*best) && std::get<1>(*it) < std::get<1>(*best)))
          best = it;
      }
      double prob = 0.0;
      int cell = -1;
      const bool took = queue.take([&](int c) { return gone.count(c) != 0; }, &prob, &cell);
      if (best == plain.end()) {
        EXPECT_FALSE(took);
        plain.clear();
        continue;
      }
      ASSERT_TRUE(took);
      EXPECT_EQ(cell, std::get<2>(*best));
      EXPECT_EQ(prob, std::get<0>(*best));
      plain.erase(best);
    }
  }
}

}  // namespace
