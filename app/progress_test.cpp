#include "app/progress.h"

#include <gtest/gtest.h>

#include "region/grid.h"

namespace diffci {

namespace {

TEST(Progress, SilentForTheFirstSecondAndAtTheEnd) {
  const DeltaGrid grid = make_delta_grid(3);
  EXPECT_EQ(progress_text(grid, 0, 0.2), "");
  EXPECT_EQ(progress_text(grid, 500, 0.99), "");
  EXPECT_EQ(progress_text(grid, 1000, 30.0), "");
  EXPECT_EQ(progress_text(grid, 0, 1.5), "  deltas 0/1000, 2 s elapsed");
}

// The later deltas have more nuisance points: with half the deltas done in
// 10 s, more than 10 s are left.
TEST(Progress, EstimateWeighsTheDeltasByTheirNuisancePoints) {
  const DeltaGrid grid = make_delta_grid(3);
  // Deltas 0..499 have 6..15 points (5250 in all), 500..999 have 16..25
  // (10250); deltas 0..49 have 6 each (300 of 15500).
  EXPECT_EQ(progress_text(grid, 500, 10.0), "  deltas 500/1000, 10 s elapsed, about 20 s left");
  EXPECT_EQ(progress_text(grid, 999, 100.0), "  deltas 999/1000, 1 min 40 s elapsed, about 1 s left");
  EXPECT_EQ(progress_text(grid, 50, 90.0), "  deltas 50/1000, 1 min 30 s elapsed, about 76 min 00 s left");
}

}  // namespace

}  // namespace diffci
