#include "region/band_coverage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "region/construction.h"
#include "region/workspace.h"
#include "tests/sample_regions.h"

namespace diffci {

namespace {

constexpr std::int64_t Q = LATTICE_SCALE;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

using Design = SampleDesign;

std::vector<std::vector<double>> regions_for(const Design& d, std::mt19937_64* random) {
  return sample_regions(d, {120, 500, 880}, random);
}

// The points of a batch: random lattice points, points sharing p2 (as the
// search's lines do), repeated points, the ends of the lattice, p2 near 0
// or 1.
void batch_for(std::mt19937_64* random, int count, std::vector<std::int64_t>* i1, std::vector<std::int64_t>* i2) {
  i1->clear();
  i2->clear();
  for (int j = 0; j < count; ++j) {
    std::int64_t a = static_cast<std::int64_t>((*random)() % (Q + 1));
    std::int64_t b = static_cast<std::int64_t>((*random)() % (Q + 1));
    switch ((*random)() % 7) {
      case 0: if (j > 0) b = (*i2)[(*random)() % j]; break;  // a p2 met before
      case 1: if (j > 0) { a = (*i1)[j - 1]; b = (*i2)[j - 1]; } break;  // the same point again
      case 2: a = (*random)() % 2 ? 0 : Q; break;
      case 3: b = ((*random)() % 16001) * (Q / 16000); break;  // on the fine lattice
      case 4: b = (*random)() % 2 ? (*random)() % 1000 : Q - (*random)() % 1000; break;  // S of +0 in most rows
      default: break;
    }
    i1->push_back(a);
    i2->push_back(b);
  }
}

// The batched evaluation against at(), bit for bit, for batches from empty,
// around the widths of the sums' lanes, to larger than the batch the sums
// are gathered in.
TEST(BandCoverage, AtManyEqualsAtBitForBit) {
  std::mt19937_64 random(11);
  int compared = 0;
  for (const Design& d : std::vector<Design>{{0, 0}, {1, 7}, {7, 1}, {12, 12}, {30, 17}, {60, 60}}) {
    BandCoverage coverage(d.n1, d.n2);
    for (const std::vector<double>& region : regions_for(d, &random)) {
      coverage.set_region(region, false);
      for (int count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 31, 32, 33, 64, 65, 300}) {
        std::vector<std::int64_t> i1, i2;
        batch_for(&random, count, &i1, &i2);
        std::vector<double> many(count, -1.0);
        coverage.at_many(i1.data(), i2.data(), count, many.data());
        for (int j = 0; j < count; ++j) {
          const double one = coverage.at(i1[j], i2[j]);
          EXPECT_TRUE(same_bits(many[j], one)) << d.n1 << " x " << d.n2 << " point " << i1[j] << ", " << i2[j]
                                               << ": " << many[j] << " against " << one;
          ++compared;
        }
        // The same p2 again with other p1, as the next round's search
        // hands them in.
        std::shuffle(i1.begin(), i1.end(), random);
        coverage.at_many(i1.data(), i2.data(), count, many.data());
        for (int j = 0; j < count; ++j) {
          EXPECT_TRUE(same_bits(many[j], coverage.at(i1[j], i2[j])))
              << d.n1 << " x " << d.n2 << " point " << i1[j] << ", " << i2[j] << " asked again";
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 10000);
}

// A large batch asked for again and again, as the search asks for its lines
// round after round, over region after region, with rows forgotten between
// (a batch of many points off the lattice fills the room), against at(),
// bit for bit.
TEST(BandCoverage, AtManyAskedAgainEqualsAtBitForBit) {
  std::mt19937_64 random(17);
  int compared = 0;
  for (const Design& d : std::vector<Design>{{1, 7}, {12, 12}, {30, 17}}) {
    BandCoverage coverage(d.n1, d.n2);
    std::vector<std::int64_t> i1, i2;
    batch_for(&random, 300, &i1, &i2);
    const std::vector<std::vector<double>> regions = regions_for(d, &random);
    for (int round = 0; round < 3 * static_cast<int>(regions.size()); ++round) {
      coverage.set_region(regions[static_cast<std::size_t>(round) % regions.size()], false);
      std::vector<double> many(i1.size(), -1.0);
      coverage.at_many(i1.data(), i2.data(), static_cast<int>(i1.size()), many.data());
      for (std::size_t j = 0; j < i1.size(); ++j) {
        EXPECT_TRUE(same_bits(many[j], coverage.at(i1[j], i2[j])))
            << d.n1 << " x " << d.n2 << " round " << round << " point " << i1[j] << ", " << i2[j];
        ++compared;
      }
      if (round % 4 == 3) {
        std::vector<std::int64_t> f1, f2;
        for (int j = 0; j < 40000; ++j) {
          f1.push_back(static_cast<std::int64_t>(random() % (Q + 1)));
          f2.push_back(static_cast<std::int64_t>(random() % (Q + 1)));
        }
        std::vector<double> filled(f1.size());
        coverage.at_many(f1.data(), f2.data(), static_cast<int>(f1.size()), filled.data());
        coverage.forget_if_large();
      }
    }
  }
  EXPECT_GT(compared, 10000);
}

// The terms of the curvature sums, found from the region's runs, against
// a scan of every cell of the lattice, list for list, with and without the
// region's row spans.
TEST(BandCoverage, TermsFromRunsEqualTheScanOfEveryCell) {
  std::mt19937_64 random(13);
  for (const Design& d : std::vector<Design>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 9}, {9, 2}, {12, 12}, {30, 17}}) {
    BandCoverage coverage(d.n1, d.n2);
    for (const std::vector<double>& region : regions_for(d, &random)) {
      coverage.set_region(region);
      const int w = d.n2 + 1;
      auto in = [&](int x1, int x2) { return region[static_cast<std::size_t>(x1) * w + x2] != 0.0 ? 1 : 0; };
      std::vector<BandCoverage::Term> t11, t22, t12;
      for (int y = 0; y + 2 <= d.n1; ++y)
        for (int x2 = 0; x2 <= d.n2; ++x2) {
          const int c = in(y, x2) - 2 * in(y + 1, x2) + in(y + 2, x2);
          if (c > 0) t11.push_back({y, x2, static_cast<double>(c)});
        }
      for (int x1 = 0; x1 <= d.n1; ++x1)
        for (int z = 0; z + 2 <= d.n2; ++z) {
          const int c = in(x1, z) - 2 * in(x1, z + 1) + in(x1, z + 2);
          if (c > 0) t22.push_back({x1, z, static_cast<double>(c)});
        }
      for (int y = 0; y + 1 <= d.n1; ++y)
        for (int z = 0; z + 1 <= d.n2; ++z) {
          const int c = in(y + 1, z + 1) - in(y + 1, z) - in(y, z + 1) + in(y, z);
          if (c > 0) t12.push_back({y, z, static_cast<double>(c)});
        }
      auto same = [](const std::vector<BandCoverage::Term>& a, const std::vector<BandCoverage::Term>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t j = 0; j < a.size(); ++j)
          if (a[j].a != b[j].a || a[j].b != b[j].b || !same_bits(a[j].c, b[j].c)) return false;
        return true;
      };
      EXPECT_TRUE(same(coverage.terms11(), t11)) << d.n1 << " x " << d.n2;
      EXPECT_TRUE(same(coverage.terms22(), t22)) << d.n1 << " x " << d.n2;
      EXPECT_TRUE(same(coverage.terms12(), t12)) << d.n1 << " x " << d.n2;
      // Given row spans that hold every inside cell (tight, or wider by a
      // random margin, or empty rows), only the spans are read: the same
      // terms, and the same probabilities.
      std::vector<int> lo(d.n1 + 1, w), hi(d.n1 + 1, -1);
      for (int x1 = 0; x1 <= d.n1; ++x1)
        for (int x2 = 0; x2 <= d.n2; ++x2)
          if (in(x1, x2)) {
            lo[x1] = std::min(lo[x1], x2);
            hi[x1] = std::max(hi[x1], x2);
          }
      for (int x1 = 0; x1 <= d.n1; ++x1)
        if (lo[x1] <= hi[x1] && random() % 2) {
          lo[x1] = std::max(0, lo[x1] - static_cast<int>(random() % 3));
          hi[x1] = std::min(d.n2, hi[x1] + static_cast<int>(random() % 3));
        }
      const double whole = coverage.at(Q / 3, Q / 5);
      coverage.set_region(region, true, lo.data(), hi.data());
      EXPECT_TRUE(same(coverage.terms11(), t11)) << d.n1 << " x " << d.n2 << " in spans";
      EXPECT_TRUE(same(coverage.terms22(), t22)) << d.n1 << " x " << d.n2 << " in spans";
      EXPECT_TRUE(same(coverage.terms12(), t12)) << d.n1 << " x " << d.n2 << " in spans";
      EXPECT_TRUE(same_bits(coverage.at(Q / 3, Q / 5), whole)) << d.n1 << " x " << d.n2 << " in spans";
    }
  }
}

// The curvature bounds with their sums side by side against the sums in
// turn, bit for bit, over boxes from one lattice unit to the whole square.
TEST(BandCoverage, CurvatureSideBySideEqualsInTurn) {
  std::mt19937_64 random(12);
  int compared = 0;
  for (const Design& d : std::vector<Design>{{0, 0}, {1, 1}, {2, 9}, {9, 2}, {12, 12}, {30, 17}, {42, 50}}) {
    BandCoverage coverage(d.n1, d.n2);
    for (const std::vector<double>& region : regions_for(d, &random)) {
      coverage.set_region(region);
      for (int box = 0; box < 200; ++box) {
        std::int64_t side[4];
        for (int e = 0; e < 2; ++e) {
          const std::int64_t width = box % 4 == 0 ? 1 : box % 4 == 1 ? Q / 500 : box % 4 == 2 ? Q / 7 : Q;
          std::int64_t lo = static_cast<std::int64_t>(random() % (Q - width + 1));
          // Now and then an end at a mode x / m, where the comparisons are
          // equalities.
          const int m = (e == 0 ? d.n1 : d.n2) - static_cast<int>(random() % 3);
          if (box % 3 == 0 && m > 0 && Q % m == 0) {
            lo = static_cast<std::int64_t>(random() % (m + 1)) * (Q / m);
            lo = std::min(lo, Q - width);
          }
          side[2 * e] = lo;
          side[2 * e + 1] = lo + width;
        }
        const BandCoverage::Curvature fast = coverage.curvature(side[0], side[1], side[2], side[3]);
        const BandCoverage::Curvature slow = coverage.curvature_in_turn(side[0], side[1], side[2], side[3]);
        EXPECT_TRUE(same_bits(fast.f11, slow.f11) && same_bits(fast.f22, slow.f22) && same_bits(fast.f12, slow.f12))
            << d.n1 << " x " << d.n2 << " box " << side[0] << ".." << side[1] << " x " << side[2] << ".." << side[3];
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 5000);
}

}  // namespace

}  // namespace diffci
