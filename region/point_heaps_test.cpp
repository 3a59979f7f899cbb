#include "region/point_heaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace diffci {

namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Filed {
  int point;
  PointEntry entry;
};

// The first point whose live entries have the largest bound, found by
// looking at every entry; -1 when no point holds a live entry.
int plain_largest(const std::vector<Filed>& filed, const std::vector<std::uint32_t>& generation, int points,
                  const double* coverage, double* bound) {
  std::vector<double> best(points, -HUGE_VAL);
  for (const Filed& f : filed) {
    if (f.point >= points || generation[f.entry.cell] != f.entry.generation) continue;
    const double b = PointHeaps::bound_of(coverage[f.point], f.entry);
    if (b > best[f.point]) best[f.point] = b;
  }
  int at = -1;
  double b = -HUGE_VAL;
  for (int g = 0; g < points; ++g) {
    if (best[g] > b) {
      b = best[g];
      at = g;
    }
  }
  *bound = b;
  return at;
}

// The largest live top, by the tops noted live (note_tops) and by the tops
// noted as they stand with dead tops popped while largest, against the
// plain look at every entry, bit for bit, on heaps with repeated
// probabilities, dead entries and points left over from a larger look; with
// few blocks of points, as the classic grid has, and with more.
TEST(PointHeaps, LargestNotedEqualsPlainLook) {
  std::mt19937_64 random(11);
  const int cells = 60;
  const double probs[] = {0.0, 0.01, 0.02, 0.02, 0.125, 0.3, 0.5, 0.75};
  const int plane_counts[] = {23, 33, 70};
  for (int round = 0; round < 4500; ++round) {
    const int planes = plane_counts[round % 3];
    PointHeaps live_tops, standing_tops;
    live_tops.resize(planes);
    standing_tops.resize(planes);
    std::vector<std::uint32_t> generation(cells, 0);
    std::vector<Filed> filed;
    auto live = [&](const PointEntry& e) { return generation[e.cell] == e.generation; };
    std::vector<double> coverage(planes);
    for (int step = 0; step < 12; ++step) {
      const int points = 1 + static_cast<int>(random() % planes);
      const int pushes = static_cast<int>(random() % 12);
      for (int k = 0; k < pushes; ++k) {
        const int c = static_cast<int>(random() % cells);
        const int g = static_cast<int>(random() % planes);
        ++generation[c];
        const PointEntry e{probs[random() % 8], c, generation[c]};
        live_tops.push(g, e);
        standing_tops.push(g, e);
        filed.push_back(Filed{g, e});
      }
      for (int k = static_cast<int>(random() % 6); k > 0; --k) ++generation[random() % cells];
      for (int g = 0; g < planes; ++g) coverage[g] = 0.5 + 0.125 * static_cast<double>(random() % 10);

      double plain_bound = 0.0;
      const int plain = plain_largest(filed, generation, points, coverage.data(), &plain_bound);

      live_tops.note_tops(points, coverage.data(), live);
      double live_bound = 0.0;
      const int at_live = live_tops.largest_noted(points, &live_bound);
      ASSERT_EQ(at_live, plain);

      standing_tops.note_standing_tops(points, coverage.data());
      double standing_bound = 0.0;
      int at_standing = standing_tops.largest_noted(points, &standing_bound);
      while (at_standing >= 0 && !live(standing_tops.top(at_standing))) {
        standing_tops.pop(at_standing);
        standing_tops.note_standing_top(at_standing, coverage.data());
        at_standing = standing_tops.largest_noted(points, &standing_bound);
      }
      ASSERT_EQ(at_standing, plain);
      if (plain >= 0) {
        EXPECT_TRUE(same_bits(live_bound, plain_bound));
        EXPECT_TRUE(same_bits(standing_bound, plain_bound));
      }
    }
  }
}

// Pushes and pops against a plain list of the entries: after every change
// the top has the smallest probability of those still held, and the entries
// held are those pushed and not popped; with repeated probabilities and
// heaps of every size up to a few hundred entries.
TEST(PointHeaps, PopsInProbabilityOrder) {
  std::mt19937_64 random(13);
  const double probs[] = {0.0, 1e-300, 0.01, 0.02, 0.02, 0.125, 0.3, 0.5, 0.75, 1.0};
  for (int round = 0; round < 300; ++round) {
    PointHeaps heaps;
    heaps.resize(2);
    std::vector<PointEntry> plain;
    const int steps = 1 + static_cast<int>(random() % 600);
    for (int step = 0; step < steps; ++step) {
      if (plain.empty() || random() % 3 != 0) {
        const PointEntry e{probs[random() % 10], step, 0};
        heaps.push(1, e);
        plain.push_back(e);
      } else {
        const PointEntry top = heaps.top(1);
        auto at = std::find_if(plain.begin(), plain.end(), [&](const PointEntry& e) { return e.cell == top.cell; });
        ASSERT_TRUE(at != plain.end());
        plain.erase(at);
        heaps.pop(1);
      }
      if (plain.empty()) continue;
      double least = HUGE_VAL;
      for (const PointEntry& e : plain) least = e.prob < least ? e.prob : least;
      ASSERT_TRUE(same_bits(heaps.top(1).prob, least)) << round << " " << step;
    }
    // What is left comes out in order, every entry once.
    double before = -HUGE_VAL;
    while (!plain.empty()) {
      const PointEntry top = heaps.top(1);
      ASSERT_GE(top.prob, before);
      before = top.prob;
      auto at = std::find_if(plain.begin(), plain.end(), [&](const PointEntry& e) { return e.cell == top.cell; });
      ASSERT_TRUE(at != plain.end());
      plain.erase(at);
      heaps.pop(1);
    }
  }
}

// The walk within a drop, its tops tested side by side, against the walk of
// visit_reaching with the same test one bound at a time: the same entries
// in the same order, bit for bit; with empty heaps, repeated probabilities,
// bounds capped at 1.0, drops at the edge of a bound and more points than
// one word of tops holds.
TEST(PointHeaps, WalkWithinDropEqualsReachingWalk) {
  std::mt19937_64 random(17);
  const double probs[] = {0.0, 1e-300, 0.01, 0.02, 0.02, 0.125, 0.3, 0.5, 0.75};
  const double sums[] = {0.95, 0.9500000000000001, 0.97, 1.0, 1.0000000000000002, 1.5, 0.5};
  const int plane_counts[] = {1, 2, 23, 25, 64, 65, 70, 130};
  int walks = 0, partial = 0;  // rounds that visit an entry, and that pass one by
  for (int round = 0; round < 3000; ++round) {
    const int planes = plane_counts[round % 8];
    PointHeaps heaps;
    heaps.resize(planes);
    const int pushes = static_cast<int>(random() % (4 * planes + 8));
    for (int k = 0; k < pushes; ++k) {
      const int g = static_cast<int>(random() % planes);
      heaps.push(g, PointEntry{probs[random() % 9], k, static_cast<std::uint32_t>(k)});
    }
    std::vector<double> coverage(planes);
    for (int g = 0; g < planes; ++g) coverage[g] = sums[random() % 7];
    const int points = 1 + static_cast<int>(random() % planes);
    const double lowest = sums[random() % 4];
    // Drops of a bound exactly, and between.
    const double drop = random() % 2 == 0 ? lowest - PointHeaps::bound_of(coverage[random() % planes], probs[random() % 9])
                                          : 0.0625 * static_cast<double>(random() % 16) - 0.25;
    std::vector<PointEntry> want, got;
    std::vector<int> want_ahead, got_ahead;
    heaps.visit_reaching(
        points, coverage.data(), [&](double bound) { return lowest - bound <= drop; },
        [&](const PointEntry& e) { want.push_back(e); }, [&](const PointEntry& e) { want_ahead.push_back(e.cell); });
    heaps.visit_within_drop(
        points, coverage.data(), lowest, drop, [&](const PointEntry& e) { got.push_back(e); },
        [&](const PointEntry& e) { got_ahead.push_back(e.cell); });
    ASSERT_EQ(got.size(), want.size()) << round;
    for (std::size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(got[i].cell, want[i].cell) << round;
      ASSERT_TRUE(same_bits(got[i].prob, want[i].prob)) << round;
    }
    ASSERT_EQ(got_ahead, want_ahead) << round;
    walks += want.empty() ? 0 : 1;
    partial += !want.empty() && static_cast<int>(want.size()) < pushes ? 1 : 0;
  }
  // The table of cases reaches both sides of the test.
  EXPECT_GT(walks, 300);
  EXPECT_GT(partial, 300);
}

}  // namespace

}  // namespace diffci
