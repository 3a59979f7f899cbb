#include "region/delta_lanes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace diffci {

namespace {

TEST(DeltaLanesTest, OneLaneIsTheRisingOrder) {
  DeltaLanes lanes(1000, 1);
  for (int k = 0; k < 1000; ++k) EXPECT_EQ(lanes.take(k % 3), k);
  EXPECT_EQ(lanes.take(0), -1);
}

// Two lanes: classes 0 and 1 (k mod 5) in the first, 3 and 4 in the
// second, and class 2 shared, after them (k = 2 mod 10 and k = 7 mod 10);
// a worker whose lane is done takes the back of the other.
TEST(DeltaLanesTest, TwoLanesKeepTheirClassesAndShareOne) {
  DeltaLanes lanes(20, 2);
  std::vector<int> first, second;
  for (int i = 0; i < 10; ++i) first.push_back(lanes.take(0));
  EXPECT_EQ(first, (std::vector<int>{0, 1, 5, 6, 10, 11, 15, 16, 2, 12}));
  second.push_back(lanes.take(1));
  EXPECT_EQ(second.back(), 3);
  EXPECT_EQ(lanes.take(0), 17);  // the back of the second lane
  EXPECT_EQ(lanes.take(2), 7);   // worker 2 has the first lane, done too
  EXPECT_EQ(lanes.take(1), 4);   // the second lane's own worker goes on at the front
}

TEST(DeltaLanesTest, EveryDeltaOnceFromManyThreads) {
  for (int count : {0, 7, 1000}) {
    for (int lanes = 1; lanes <= DeltaLanes::LANE_RESIDUES; ++lanes) {
      DeltaLanes deal(count, lanes);
      std::vector<std::atomic<int>> taken(count);
      std::vector<std::thread> threads;
      for (int w = 0; w < lanes + 2; ++w) {
        threads.emplace_back([&, w] {
          for (int k = deal.take(w); k >= 0; k = deal.take(w)) ++taken[k];
        });
      }
      for (std::thread& t : threads) t.join();
      for (int k = 0; k < count; ++k) EXPECT_EQ(taken[k].load(), 1) << lanes << " lanes, delta " << k;
    }
  }
}

}  // namespace

}  // namespace diffci
