/*
 * Drives a CellBitset and a std::set through the same random sets and resets, then compares single
 * probes, full walks both ways and emptiness; the fixed seed repeats the same sequence every run.
 */
#include "region/cell_bitset.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <set>

namespace diffci {

namespace {

// Random sets, added to and taken from, walked in order against std::set.
TEST(CellBitset, WalksLikeAnOrderedSet) {
  std::mt19937 rng(7);
  // A word covers 64 cells and a summary word 64 * 64 = 4096, so 65 and 4097 are the sizes whose
  // last cell opens a new one.
  for (int cells : {1, 63, 64, 65, 4095, 4096, 4097, 300000}) {
    CellBitset bits;
    bits.resize(cells);
    std::set<int> want;
    for (int round = 0; round < 6; ++round) {
      const int ops = 1 + static_cast<int>(rng() % 400);
      for (int i = 0; i < ops; ++i) {
        const int c = static_cast<int>(rng() % cells);
        if (rng() % 3 == 0) {
          bits.reset(c);
          want.erase(c);
        } else {
          bits.set(c);
          want.insert(c);
        }
      }
      for (int probe = 0; probe < 50; ++probe) {
        const int from = static_cast<int>(rng() % cells);
        const auto it = want.lower_bound(from);
        ASSERT_EQ(bits.find_next(from), it == want.end() ? -1 : *it) << cells << " " << from;
        // The member before the first one above from is the largest <= from; if none precedes it,
        // -1 is due.
        const auto above = want.upper_bound(from);
        ASSERT_EQ(bits.find_prev(from), above == want.begin() ? -1 : *std::prev(above)) << cells << " " << from;
      }
      std::vector<int> walked;
      for (int c = bits.find_next(0); c >= 0; c = bits.find_next(c + 1)) walked.push_back(c);
      ASSERT_EQ(walked, std::vector<int>(want.begin(), want.end())) << cells;
      std::vector<int> back;
      for (int c = bits.find_prev(cells - 1); c >= 0; c = bits.find_prev(c - 1)) back.push_back(c);
      ASSERT_EQ(back, std::vector<int>(want.rbegin(), want.rend())) << cells;
      EXPECT_EQ(bits.empty(), want.empty());
      // Rounds 4 and 5 refill the cleared object, so a bit left behind by clear() would show up
      // there.
      if (round == 3) {
        bits.clear();
        want.clear();
        EXPECT_TRUE(bits.empty());
      }
    }
  }
}

}  // namespace

}  // namespace diffci
