#include "region/line_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "region/band_coverage.h"
#include "region/construction.h"
#include "region/line_check.h"
#include "region/workspace.h"
#include "tests/sample_regions.h"

namespace diffci {

namespace {

constexpr std::int64_t Q = LATTICE_SCALE;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

using Design = SampleDesign;

std::vector<std::vector<double>> regions_for(const Design& d, std::mt19937_64* random) {
  return sample_regions(d, {40, 500, 990}, random);
}

// Spans that hold every inside cell of each row: tight, or wider by a
// random margin.
void spans_of(const Design& d, const std::vector<double>& region, std::mt19937_64* random, std::vector<int>* lo,
              std::vector<int>* hi) {
  const int w = d.n2 + 1;
  lo->assign(d.n1 + 1, w);
  hi->assign(d.n1 + 1, -1);
  for (int x1 = 0; x1 <= d.n1; ++x1)
    for (int x2 = 0; x2 <= d.n2; ++x2)
      if (region[static_cast<std::size_t>(x1) * w + x2] != 0.0) {
        (*lo)[x1] = std::min((*lo)[x1], x2);
        (*hi)[x1] = std::max((*hi)[x1], x2);
      }
  for (int x1 = 0; x1 <= d.n1; ++x1)
    if ((*lo)[x1] <= (*hi)[x1] && (*random)() % 2) {
      (*lo)[x1] = std::max(0, (*lo)[x1] - static_cast<int>((*random)() % 3));
      (*hi)[x1] = std::min(d.n2, (*hi)[x1] + static_cast<int>((*random)() % 3));
    }
}

// Random lattice points, the ends of the lattice, points of the fine
// lattice and p2 next to 0 or 1.
std::int64_t point_for(std::mt19937_64* random) {
  switch ((*random)() % 5) {
    case 0: return (*random)() % 2 ? 0 : Q;
    case 1: return static_cast<std::int64_t>((*random)() % 16001) * (Q / 16000);
    case 2: return (*random)() % 2 ? (*random)() % 1000 : Q - (*random)() % 1000;
    default: return static_cast<std::int64_t>((*random)() % (Q + 1));
  }
}

}  // namespace

// The values against BandCoverage::at, bit for bit, with and without row
// spans; every window's sum at most the value, and the window of tail 0 the
// whole span.
TEST(LineValues, AtEqualsBandCoverageAndWindowsBoundItFromBelow) {
  std::mt19937_64 random(21);
  int compared = 0;
  for (const Design& d : std::vector<Design>{{0, 0}, {1, 7}, {7, 1}, {12, 12}, {30, 17}, {60, 60}}) {
    BandCoverage coverage(d.n1, d.n2);
    LineValues values(d.n1, d.n2);
    for (const std::vector<double>& region : regions_for(d, &random)) {
      coverage.set_region(region, false);
      std::vector<int> lo, hi;
      spans_of(d, region, &random, &lo, &hi);
      for (int spans = 0; spans < 2; ++spans) {
        if (spans == 0) values.set_region(region);
        else values.set_region(region, lo.data(), hi.data());
        for (int j = 0; j < 200; ++j) {
          const std::int64_t i1 = point_for(&random), i2 = point_for(&random);
          const double exact = coverage.at(i1, i2);
          const LineValues::Point p = values.point(i1, i2);
          EXPECT_TRUE(same_bits(values.at(p), exact)) << d.n1 << " x " << d.n2 << " point " << i1 << ", " << i2
                                                      << ": " << values.at(p) << " against " << exact;
          const double tails[] = {0.5, 0.05, 0.002, 0.0};
          int a[4], b[4];
          values.windows(i1, tails, 4, a, b);
          for (int s = 0; s < 4; ++s) {
            EXPECT_TRUE(a[s] > b[s] ? p.lo > p.hi : p.lo <= a[s] && b[s] <= p.hi) << d.n1 << " x " << d.n2;
            EXPECT_LE(values.at_least(p, a[s], b[s]), exact) << d.n1 << " x " << d.n2 << " tail " << tails[s];
          }
          EXPECT_TRUE(a[3] == p.lo && b[3] == p.hi) << d.n1 << " x " << d.n2;
          // Any rows of the span bound it too.
          if (p.lo <= p.hi) {
            const int from = p.lo + static_cast<int>(random() % (p.hi - p.lo + 1));
            const int to = from + static_cast<int>(random() % (p.hi - from + 1));
            EXPECT_LE(values.at_least(p, from, to), exact) << d.n1 << " x " << d.n2;
          }
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 10000);
}

// The four sums side by side against at_least of each, bit for bit:
// windows of the same point's tails, of neighbouring points, any rows of
// the spans, disjoint ones and empty ones.
TEST(LineValues, AtLeastFourIsAtLeastOfEach) {
  std::mt19937_64 random(34);
  int compared = 0;
  for (const Design& d : std::vector<Design>{{0, 0}, {1, 7}, {7, 1}, {12, 12}, {30, 17}, {60, 60}}) {
    LineValues values(d.n1, d.n2);
    for (const std::vector<double>& region : regions_for(d, &random)) {
      values.set_region(region);
      for (int trial = 0; trial < 100; ++trial) {
        LineValues::Point p[4];
        int a[4], b[4];
        const std::int64_t i1 = point_for(&random);
        for (int i = 0; i < 4; ++i) {
          // Neighbouring points along a line, or any.
          const std::int64_t j1 =
              trial % 2 ? std::min(Q, i1 + i * (Q / LINE_CHECK_STEPS)) : point_for(&random);
          p[i] = values.point(j1, point_for(&random));
          const double tails[] = {0.2, 0.01};
          int wa[2], wb[2];
          values.windows(j1, tails, 2, wa, wb);
          const int pick = static_cast<int>(random() % 4);
          if (pick < 2) {
            a[i] = wa[pick];
            b[i] = wb[pick];
          } else if (pick == 2 && p[i].lo <= p[i].hi) {
            a[i] = p[i].lo + static_cast<int>(random() % (p[i].hi - p[i].lo + 1));
            b[i] = a[i] + static_cast<int>(random() % (p[i].hi - a[i] + 1));
          } else {
            a[i] = 1;
            b[i] = 0;
          }
        }
        double four[4];
        values.at_least_four(p, a, b, four);
        for (int i = 0; i < 4; ++i) {
          const double one = values.at_least(p[i], a[i], b[i]);
          EXPECT_TRUE(same_bits(four[i], one)) << d.n1 << " x " << d.n2 << ": " << four[i] << " against " << one;
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 10000);
}

}  // namespace diffci
