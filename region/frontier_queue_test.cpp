#include "region/frontier_queue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace diffci {

namespace {

// Pushes, lowered touches and takes interleaved at random, against the plain
// answer: the largest probability first, then the smallest touch.
TEST(FrontierQueue, TakesLargestProbabilityThenSmallestTouch) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> exponent(-40.0, 0.0);
  std::uniform_int_distribution<int> coin(0, 3);
  FrontierQueue queue;
  struct Plain {
    double prob;
    int touch;
    int cell;
    int node;
  };
  for (int round = 0; round < 3; ++round) {
    queue.clear();
    std::vector<Plain> plain;
    int next_cell = 0;
    for (int step = 0; step < 3000; ++step) {
      const int action = coin(random);
      if (action >= 2 || plain.empty()) {
        // Some probabilities repeat, and some fall within one bucket, to
        // exercise the touch order and the scan of a bucket.
        double p = std::pow(2.0, exponent(random));
        if (coin(random) == 0 && !plain.empty()) p = plain[random() % plain.size()].prob;
        if (coin(random) == 0 && !plain.empty()) p = std::nextafter(plain[random() % plain.size()].prob, 1.0);
        const int touch = static_cast<int>(random() % 100000) + 1000;
        const int cell = next_cell++;
        plain.push_back(Plain{p, touch, cell, queue.push(p, touch, cell)});
        continue;
      }
      if (action == 1) {
        Plain& e = plain[random() % plain.size()];
        e.touch -= static_cast<int>(random() % 1000);
        queue.lower_touch(e.node, e.touch);
        continue;
      }
      std::size_t best = 0;
      for (std::size_t i = 1; i < plain.size(); ++i) {
        if (plain[i].prob > plain[best].prob ||
            (plain[i].prob == plain[best].prob && plain[i].touch < plain[best].touch))
          best = i;
      }
      double prob = 0.0;
      int cell = -1;
      ASSERT_TRUE(queue.take(&prob, &cell));
      EXPECT_EQ(cell, plain[best].cell);
      EXPECT_EQ(prob, plain[best].prob);
      plain.erase(plain.begin() + static_cast<long>(best));
    }
    while (!plain.empty()) {
      double prob = 0.0;
      int cell = -1;
      ASSERT_TRUE(queue.take(&prob, &cell));
      plain.pop_back();
    }
    double prob = 0.0;
    int cell = -1;
    EXPECT_FALSE(queue.take(&prob, &cell));
  }
}

}  // namespace

}  // namespace diffci
