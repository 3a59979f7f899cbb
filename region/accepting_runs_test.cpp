#include "region/accepting_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <numeric>
#include <random>
#include <vector>

namespace diffci {

namespace {

struct Shape {
  int n1;
  int n2;
};

// Regions like those of rising deltas: a band of one or two runs a row that
// drifts along x2, with now and then a scattered row, an empty row or a
// jump.
std::vector<std::vector<double>> drifting_regions(const Shape& d, int count, std::mt19937_64* random) {
  const int w = d.n2 + 1;
  std::vector<std::vector<double>> regions;
  int centre = 0;
  for (int k = 0; k < count; ++k) {
    centre += static_cast<int>((*random)() % 3);
    if ((*random)() % 20 == 0) centre = static_cast<int>((*random)() % w);
    std::vector<double> region(static_cast<std::size_t>(d.n1 + 1) * w, 0.0);
    for (int x1 = 0; x1 <= d.n1; ++x1) {
      double* row = region.data() + static_cast<std::size_t>(x1) * w;
      const int kind = static_cast<int>((*random)() % 10);
      if (kind == 0) continue;
      if (kind == 1) {
        for (int x2 = 0; x2 < w; ++x2) row[x2] = (*random)() % 3 == 0 ? 1.0 : 0.0;
        continue;
      }
      const int half = 1 + static_cast<int>((*random)() % 4);
      const int at = (centre + x1) % w;
      for (int x2 = std::max(0, at - half); x2 <= std::min(d.n2, at + half); ++x2) row[x2] = 1.0;
      if (kind == 2 && at + 2 <= d.n2) row[at + 1] = 0.0;
    }
    regions.push_back(region);
  }
  return regions;
}

}  // namespace

// The ranges noted from runs against those taken cell by cell, with the
// deltas in rising order (as one thread takes them), in rising stretches
// with falls between, and in random order; with last() read part way and
// the tables taken at the end.
TEST(AcceptingRuns, RangesEqualThoseTakenCellByCell) {
  std::mt19937_64 random(13);
  for (const Shape& d : std::vector<Shape>{{0, 0}, {0, 12}, {12, 0}, {7, 9}, {25, 40}}) {
    const int cells = (d.n1 + 1) * (d.n2 + 1);
    const std::vector<std::vector<double>> regions = drifting_regions(d, 60, &random);
    for (int order = 0; order < 4; ++order) {
      std::vector<int> ks(regions.size());
      std::iota(ks.begin(), ks.end(), 0);
      if (order == 1) {
        // Rising stretches with a fall between each.
        for (std::size_t i = 0; i + 10 <= ks.size(); i += 10) std::reverse(ks.begin() + i, ks.begin() + i + 10);
        for (std::size_t i = 0; i < ks.size(); i += 3) std::swap(ks[i], ks[ks.size() - 1 - i]);
      }
      if (order == 2) std::shuffle(ks.begin(), ks.end(), random);
      if (order == 3) {
        // Every third delta left out, as another thread builds it.
        ks.resize(ks.size() / 3 * 2);
        for (std::size_t i = 0; i < ks.size(); ++i) ks[i] = static_cast<int>(i + i / 2);
      }
      AcceptingRuns accepting(d.n1, d.n2);
      std::vector<int> first(cells, INT_MAX), last(cells, -1);
      for (std::size_t i = 0; i < ks.size(); ++i) {
        const int k = ks[i];
        for (int c = 0; c < cells; ++c) {
          if (regions[k][c] == 0.0) continue;
          first[c] = std::min(first[c], k);
          last[c] = std::max(last[c], k);
        }
        RowRuns runs;
        runs.set(regions[k].data(), d.n1, d.n2);
        accepting.note(k, &runs);
        if (i == ks.size() / 2 || i + 1 == ks.size()) {
          EXPECT_EQ(accepting.last(), last) << d.n1 << " x " << d.n2 << " order " << order << " after " << i;
          EXPECT_EQ(accepting.first(), first) << d.n1 << " x " << d.n2 << " order " << order << " after " << i;
        }
      }
      // The last region noted, kept, is written back by take() too.
      RowRuns runs;
      runs.set(regions[0].data(), d.n1, d.n2);
      const int k = static_cast<int>(regions.size());
      accepting.note(k, &runs);
      for (int c = 0; c < cells; ++c) {
        if (regions[0][c] == 0.0) continue;
        first[c] = std::min(first[c], k);
        last[c] = std::max(last[c], k);
      }
      std::vector<int> taken_first, taken_last;
      accepting.take(&taken_first, &taken_last);
      EXPECT_EQ(taken_first, first) << d.n1 << " x " << d.n2 << " order " << order;
      EXPECT_EQ(taken_last, last) << d.n1 << " x " << d.n2 << " order " << order;
    }
  }
}

}  // namespace diffci
