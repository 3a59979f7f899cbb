#include "region/line_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "diffci/diffci.h"
#include "region/band_coverage.h"
#include "region/band_rows.h"
#include "region/construction.h"

namespace diffci {

namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Case {
  int n1;
  int n2;
  double alpha;
};

}  // namespace

// The screened line check against the value at every point of every line:
// the same delta and point of the smallest value, and the same Shortfall
// fields to the bit, on one thread and on several (where the floor is
// lowered in another order).
TEST(LineCheck, ScreenedLowestEqualsTheLowestOfEveryPoint) {
  int screened_out = 0;  // deltas whose lowest point the screens left out
  for (const Case& c : std::vector<Case>{{0, 4, 0.05},
                                         {3, 3, 0.1},
                                         {1, 40, 0.1},
                                         {10, 12, 0.05},
                                         {20, 20, 0.05},
                                         {37, 21, 0.01},
                                         {2, 150, 0.05},
                                         {30, 0, 0.05},
                                         {25, 25, 0.5},
                                         {45, 46, 0.2},
                                         {50, 50, 0.05}}) {
    // The straightforward minima, from the regions as they are built.
    std::vector<LineMinimum> full(1000);
    BandCoverage coverage(c.n1, c.n2);
    std::mutex hold;
    ConstructionOptions options;
    options.threads = 1;
    options.observe = [&](int k, const std::vector<double>& region) {
      std::lock_guard<std::mutex> lock(hold);
      coverage.set_region(region, false);
      full[k] = line_minimum_in_full(&coverage, k);
    };
    const AcceptRanges ranges = build_regions(c.n1, c.n2, c.alpha, 3, options);
    const int k = lowest_line(full);
    ASSERT_GE(k, 0) << c.n1 << " x " << c.n2;
    for (int threads : {1, 3}) {
      options.threads = threads;
      options.line_check = true;
      options.observe = nullptr;
      const AcceptRanges screened = build_regions(c.n1, c.n2, c.alpha, 3, options);
      const int at = lowest_line(screened.line_minima);
      ASSERT_EQ(at, k) << c.n1 << " x " << c.n2 << ", " << threads << " threads";
      EXPECT_TRUE(same_bits(screened.line_minima[at].value, full[k].value)) << c.n1 << " x " << c.n2;
      EXPECT_EQ(screened.line_minima[at].i1, full[k].i1) << c.n1 << " x " << c.n2;
      EXPECT_EQ(screened.line_minima[at].i2, full[k].i2) << c.n1 << " x " << c.n2;
      // No delta's minimum below its value over every point, nor below the
      // smallest of all; where the screens left out a delta's lowest point
      // it is higher.
      for (int d = 0; d < 1000; ++d) {
        EXPECT_FALSE(screened.line_minima[d].value < full[d].value) << c.n1 << " x " << c.n2 << " delta " << d;
        EXPECT_FALSE(screened.line_minima[d].value < full[k].value) << c.n1 << " x " << c.n2 << " delta " << d;
        screened_out += screened.line_minima[d].value > full[d].value ? 1 : 0;
      }

      Options api;
      api.threads = threads;
      const Shortfall s = compute_intervals(c.n1, c.n2, c.alpha, api).shortfall;
      ASSERT_TRUE(s.measured);
      EXPECT_TRUE(same_bits(s.lowest, full[k].value)) << c.n1 << " x " << c.n2;
      EXPECT_TRUE(same_bits(s.delta, ranges.deltas[k])) << c.n1 << " x " << c.n2;
      EXPECT_TRUE(same_bits(s.p1, lattice_p(full[k].i1))) << c.n1 << " x " << c.n2;
      EXPECT_TRUE(same_bits(s.p2, lattice_p(full[k].i2))) << c.n1 << " x " << c.n2;
    }
  }
  // The screens were at work.
  EXPECT_GT(screened_out, 1000);
}

// The first of equal minima is the one found; none below 2.0 gives -1.
TEST(LineCheck, LowestLineTakesTheFirstOfEqualMinima) {
  std::vector<LineMinimum> minima(5);
  EXPECT_EQ(lowest_line(minima), -1);
  minima[1].value = 0.9;
  minima[2].value = 0.8;
  minima[4].value = 0.8;
  EXPECT_EQ(lowest_line(minima), 2);
  EXPECT_EQ(lowest_line({}), -1);
}

}  // namespace diffci
