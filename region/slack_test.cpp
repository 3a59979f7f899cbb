#include "region/slack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "region/grid.h"

namespace diffci {

namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The minima taken side by side against the running minima taken in turn,
// bit for bit, on random slacks with repeated values, zeros, slacks at and
// above 1.0 and NaNs, for every number of points and every skipped point;
// and the smallest slack but the critical one, against the in-turn minima
// with the critical point skipped, which is the second slack where the
// critical point is the skipped one or there is none.
TEST(Slack, SideBySideEqualsInTurn) {
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  double coverage[PLANE_COUNT], f1[PLANE_COUNT], f2[PLANE_COUNT];
  for (int round = 0; round < 20000; ++round) {
    const int points = 1 + static_cast<int>(random() % 25);
    for (int j = 0; j < PLANE_COUNT; ++j) {
      coverage[j] = 0.9 + 0.2 * unit(random);
      f1[j] = unit(random) * 0.1;
      f2[j] = unit(random);
      switch (random() % 12) {
        case 0: coverage[j] = 0.95; f1[j] = 0.5; f2[j] = 0.1; break;  // a value met again
        case 1: f1[j] = 0.0; break;                                    // slack = coverage
        case 2: coverage[j] = f1[j] * f2[j]; break;                    // slack 0
        case 3: coverage[j] = 1.0; f1[j] = 0.0; break;                 // slack exactly 1.0
        case 4: f2[j] = NAN; break;
        default: break;
      }
    }
    const int except = static_cast<int>(random() % (points + 3)) - 1;
    const Slack want = smallest_slacks_in_turn(coverage, f1, f2, points, except);
    const Slack got = smallest_slacks(coverage, f1, f2, points, except);
    ASSERT_TRUE(same_bits(got.min_slack, want.min_slack)) << round;
    ASSERT_EQ(got.critical_index, want.critical_index) << round;
    ASSERT_TRUE(same_bits(got.second_slack, want.second_slack)) << round;
    ASSERT_EQ(got.second_index, want.second_index) << round;

    double other = 0.0;
    const Slack with_other = smallest_slacks_and_other(coverage, f1, f2, points, except, &other);
    ASSERT_TRUE(same_bits(with_other.min_slack, want.min_slack)) << round;
    ASSERT_EQ(with_other.critical_index, want.critical_index) << round;
    ASSERT_TRUE(same_bits(with_other.second_slack, want.second_slack)) << round;
    ASSERT_EQ(with_other.second_index, want.second_index) << round;
    const Slack without_critical = smallest_slacks_in_turn(coverage, f1, f2, points, want.critical_index);
    ASSERT_TRUE(same_bits(other, without_critical.second_slack)) << round;
    // Where the critical point is the one left out, or there is none, that
    // is the second slack smallest_slacks gives.
    if (want.critical_index < 0 || want.critical_index == except) {
      ASSERT_TRUE(same_bits(other, got.second_slack)) << round;
    }
  }
}

// The lowest sum taken side by side against the running minimum from 1.0,
// on positive sums with repeated values and sums at and above 1.0, for
// every number of points.
TEST(Slack, LowestSumEqualsRunningMinimum) {
  std::mt19937_64 random(5);
  const double values[] = {0.95, 0.9500000000000001, 0.97, 1.0, 1.0000000000000002, 0.5, 1e-300};
  for (int points = 1; points <= 40; ++points) {
    for (int round = 0; round < 200; ++round) {
      double coverage[64];
      for (int j = 0; j < points; ++j) coverage[j] = values[random() % 7];
      double want = 1.0;
      int want_index = -1;
      for (int j = 0; j < points; ++j) {
        if (coverage[j] < want) {
          want = coverage[j];
          want_index = j;
        }
      }
      int index = -2;
      const double low = lowest_sum(coverage, points, &index);
      ASSERT_TRUE(same_bits(low, want)) << points;
      ASSERT_EQ(index, want_index) << points;
    }
  }
}

// A cell taken from the sums lane by lane against the same operations one
// point after the other, bit for bit, for every number of points (a pair:
// PairSubtractionEqualsInTurn).
TEST(Slack, SubtractionEqualsInTurn) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int points = 1; points <= 40; ++points) {
    for (int round = 0; round < 200; ++round) {
      double coverage[64], f1[64], f2[64];
      for (int j = 0; j < points; ++j) {
        coverage[j] = 0.9 + 0.1 * unit(random);
        f1[j] = unit(random) * 0.1;
        f2[j] = random() % 5 == 0 ? 1e-300 : unit(random);
      }
      double one[64];
      for (int j = 0; j < points; ++j) one[j] = coverage[j];
      subtract_cell(one, f1, f2, points);
      for (int j = 0; j < points; ++j) {
        const double product = f1[j] * f2[j];
        ASSERT_TRUE(same_bits(one[j], coverage[j] - product)) << points << " " << j;
      }
    }
  }
}

// Whether a pair leaves every sum at the level, and the sums it leaves,
// against the test and subtraction one point after the other, on sums at
// and about the level, NaNs and every number of points, with the failing
// point anywhere.
TEST(Slack, PairSubtractionEqualsInTurn) {
  std::mt19937_64 random(13);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double level = 0.95;
  for (int points = 1; points <= 40; ++points) {
    for (int round = 0; round < 300; ++round) {
      double coverage[64], f1[64], f2[64], g1[64], g2[64];
      for (int j = 0; j < points; ++j) {
        f1[j] = unit(random) * 0.01;
        f2[j] = unit(random);
        g1[j] = unit(random) * 0.01;
        g2[j] = unit(random);
        coverage[j] = 0.96 + 0.04 * unit(random);
        switch (random() % 16) {
          case 0: coverage[j] = (level + g1[j] * g2[j]) + f1[j] * f2[j]; break;  // at or next to the level
          case 1: coverage[j] = level; break;                                     // below unless both are 0
          case 2: f1[j] = 0.0; g1[j] = 0.0; coverage[j] = level; break;          // exactly the level
          case 3: f2[j] = NAN; break;
          default: break;
        }
      }
      bool want = true;
      for (int j = 0; j < points && want; ++j) want = (coverage[j] - f1[j] * f2[j]) - g1[j] * g2[j] >= level;
      double got[64];
      std::memcpy(got, coverage, static_cast<std::size_t>(points) * sizeof(double));
      ASSERT_EQ(subtract_cells_if_stay(got, f1, f2, g1, g2, points, level), want) << points << " " << round;
      for (int j = 0; j < points; ++j) {
        const double after = want ? (coverage[j] - f1[j] * f2[j]) - g1[j] * g2[j] : coverage[j];
        ASSERT_TRUE(same_bits(got[j], after)) << points << " " << round << " " << j;
      }
    }
  }
}

// The first point whose bound reaches a value, against a search one point
// after the other, on bounds at, below and above 1.0 and empty points.
TEST(Slack, FirstReachingEqualsInTurn) {
  std::mt19937_64 random(11);
  const double sums[] = {0.95, 0.9500000000000001, 1.0, 1.5};
  const double probs[] = {0.0, 1e-17, 0.01, 0.5, HUGE_VAL};
  const double leasts[] = {0.95, 0.9400000000000001, 1.0, 0.5, -HUGE_VAL};
  for (int points = 1; points <= 40; ++points) {
    for (int round = 0; round < 200; ++round) {
      double coverage[64], prob[64];
      for (int j = 0; j < points; ++j) {
        coverage[j] = sums[random() % 4];
        prob[j] = random() % 3 == 0 ? probs[random() % 5] : HUGE_VAL;
      }
      const double least = leasts[random() % 5];
      int want = 0;
      while (want < points) {
        const double s = coverage[want] - prob[want];
        if ((s < 1.0 ? s : 1.0) >= least) break;
        ++want;
      }
      ASSERT_EQ(first_reaching(coverage, prob, least, points), want) << points;
    }
  }
}

}  // namespace

}  // namespace diffci
