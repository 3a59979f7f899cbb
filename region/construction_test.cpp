#include "region/construction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "region/grid.h"
#include "region/reference/reference_construction.h"
#include "region/workspace.h"
#include "report/report.h"

namespace diffci {

// The fast construction against the straightforward one, delta by delta and
// cell by cell. The reference is slow, so larger tables compare every
// stride-th delta, starting at an offset that differs from design to design;
// DIFFCI_QUICK_TESTS=1 (the sanitizer and emulator runs) widens the strides.

namespace {

struct Design {
  int n1;
  int n2;
  double alpha;
};

int stride_scale() {
  const char* quick = std::getenv("DIFFCI_QUICK_TESTS");
  return quick != nullptr && quick[0] == '1' ? 4 : 1;
}

::testing::AssertionResult same_region(ReferenceTables* ref, DeltaWorkspace* ws, const DeltaGrid& grid, int k) {
  reference_local_regions(ref, delta_value(grid, k), nuisance_count_for(grid, k));
  reference_prepare(ref);
  reference_trim(ref);
  build_delta_region(ws, 3, k);
  for (int x1 = 0; x1 <= ref->n1; ++x1)
    for (int x2 = 0; x2 <= ref->n2; ++x2) {
      const double want = ref->region[x1][x2];
      const double got = ws->region[x1 * (ref->n2 + 1) + x2];
      if (want != got)
        return ::testing::AssertionFailure() << "delta index " << k << " cell (" << x1 << ", " << x2
                                             << "): reference " << want << ", fast " << got;
    }
  return ::testing::AssertionSuccess();
}

void compare_designs(const std::vector<Design>& designs, int stride) {
  stride = stride == 1 ? 1 : stride * stride_scale();
  const DeltaGrid grid = make_delta_grid(3);
  long deltas = 0;
  for (const Design& d : designs) {
    ReferenceTables ref;
    reference_allocate(&ref, d.n1, d.n2, d.alpha);
    DeltaWorkspace ws(d.n1, d.n2, 1.0 - d.alpha);
    for (int k = (d.n1 * 31 + d.n2 * 7) % stride; k < grid.delta_count; k += stride) {
      ASSERT_TRUE(same_region(&ref, &ws, grid, k)) << "design " << d.n1 << " x " << d.n2 << ", alpha " << d.alpha;
      ++deltas;
    }
  }
  std::printf("compared %zu designs, %ld deltas\n", designs.size(), deltas);
}

std::vector<Design> all_designs(int n1_from, int n1_to, int n2_to, double alpha) {
  std::vector<Design> designs;
  for (int n1 = n1_from; n1 <= n1_to; ++n1)
    for (int n2 = 0; n2 <= n2_to; ++n2) designs.push_back({n1, n2, alpha});
  return designs;
}

TEST(ConstructionDifferential, EveryDeltaOfTinyDesigns) {
  std::vector<Design> designs;
  for (double alpha : {0.05, 0.1, 0.01, 0.3}) {
    const std::vector<Design> some = all_designs(0, 5, 5, alpha);
    designs.insert(designs.end(), some.begin(), some.end());
  }
  compare_designs(designs, 1);
}

TEST(ConstructionDifferential, DesignsUpTo25AtFivePercentFirstRows) {
  compare_designs(all_designs(0, 17, 25, 0.05), 20);
}

TEST(ConstructionDifferential, DesignsUpTo25AtFivePercentLastRows) {
  compare_designs(all_designs(18, 25, 25, 0.05), 20);
}

TEST(ConstructionDifferential, DesignsUpTo25AtTenPercent) { compare_designs(all_designs(0, 25, 25, 0.1), 40); }

TEST(ConstructionDifferential, DesignsUpTo25AtOnePercent) { compare_designs(all_designs(0, 25, 25, 0.01), 40); }

TEST(ConstructionDifferential, LargerAndVeryUnequalDesigns) {
  compare_designs({{40, 40, 0.05}, {45, 46, 0.05}, {60, 17, 0.05}, {2, 90, 0.05}, {90, 3, 0.1}, {0, 60, 0.05},
                   {60, 0, 0.05}, {1, 300, 0.05}, {80, 80, 0.01}, {30, 30, 0.5}},
                  25);
}

// Sizes where the growth takes hundreds of cells in probability order and
// the trimming meets keepers by the hundred: a sample of deltas.
TEST(ConstructionDifferential, LargeDesignsSampled) {
  compare_designs({{150, 150, 0.05}, {200, 60, 0.01}, {120, 121, 0.1}}, 97);
}

TEST(ConstructionDifferential, ExtremeAlphas) {
  compare_designs({{10, 10, 0.9}, {20, 15, 0.7}, {7, 30, 0.95}, {25, 25, 0.6}, {12, 12, 1e-9}, {15, 4, 0.999}}, 3);
}

// Regions kept at the nuisance grid plus points anywhere in the band of the
// delta, in pairs (p1, p2) and (1 - p2, 1 - p1) as the certified method adds
// them, and lists longer than the grid's planes. One workspace serves lists
// that grow and shrink.
::testing::AssertionResult same_region_of_points(ReferenceTables* ref, DeltaWorkspace* ws,
                                                 const ConstraintPoints& points) {
  reference_region(ref, points);
  build_region(ws, points);
  for (int x1 = 0; x1 <= ref->n1; ++x1)
    for (int x2 = 0; x2 <= ref->n2; ++x2) {
      const double want = ref->region[x1][x2];
      const double got = ws->region[x1 * (ref->n2 + 1) + x2];
      if (want != got)
        return ::testing::AssertionFailure() << points.size() << " points, cell (" << x1 << ", " << x2
                                             << "): reference " << want << ", fast " << got;
    }
  return ::testing::AssertionSuccess();
}

TEST(ConstructionDifferential, PointListsWithExtraPoints) {
  const DeltaGrid grid = make_delta_grid(3);
  unsigned state = 12345;
  auto uniform = [&]() {
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 8) & 0xffff) / 65536.0;
  };
  const std::vector<Design> designs = {{6, 6, 0.05}, {12, 9, 0.1}, {20, 20, 0.05}, {3, 25, 0.05}, {31, 31, 0.01}};
  for (const Design& d : designs) {
    ReferenceTables ref;
    reference_allocate(&ref, d.n1, d.n2, d.alpha);
    DeltaWorkspace ws(d.n1, d.n2, 1.0 - d.alpha);
    for (int k = 3; k < grid.delta_count; k += 71 * stride_scale()) {
      const double delta = delta_value(grid, k);
      ConstraintPoints points = grid_points(delta, nuisance_count_for(grid, k));
      const int extra_pairs = (k / 71) % 4 == 3 ? 2 : 4 + (k / 71) * 3;
      for (int e = 0; e < extra_pairs; ++e) {
        // p1 over the whole nuisance range, ends included now and then, and
        // the true delta anywhere within half a thousandth of the grid value.
        const double u = e % 5 == 0 ? 0.0 : uniform();
        const double t = delta + (uniform() - 0.5) * 0.001;
        double p1 = u * (1.0 + (t < 0.0 ? t : 0.0));
        double p2 = p1 - t;
        if (p2 > 1.0) p2 = 1.0;
        if (p2 < 0.0) p2 = 0.0;
        const int first = points.size();
        points.add(p1, p2, first + 1);
        points.add(1.0 - p2, 1.0 - p1, first);
        // Built again after each of the first pairs on the same workspace,
        // as the certified method's rounds build them: what the workspace
        // holds of the earlier points must give the region of the list.
        if (e < 3) {
          ASSERT_TRUE(same_region_of_points(&ref, &ws, points))
              << "design " << d.n1 << " x " << d.n2 << ", delta index " << k << ", pairs " << e + 1;
        }
      }
      ASSERT_LE(points.size(), MAX_POINT_COUNT);
      ASSERT_TRUE(same_region_of_points(&ref, &ws, points))
          << "design " << d.n1 << " x " << d.n2 << ", delta index " << k;
    }
  }
}

// Each region depends on its delta alone, so the number of threads cannot
// change a bit of the result.
TEST(Construction, ThreadCountChangesNothing) {
  for (const Design& d : std::vector<Design>{{0, 0, 0.05}, {7, 3, 0.1}, {23, 23, 0.05}, {40, 9, 0.01}}) {
    std::string first_report;
    std::vector<int> first_lo, first_hi;
    for (int threads : {1, 2, 3, 8}) {
      ConstructionOptions options;
      options.threads = threads;
      const AcceptRanges ranges = build_regions(d.n1, d.n2, d.alpha, 3, options);
      const std::string report = report_text(ranges, 3);
      if (threads == 1) {
        first_report = report;
        first_lo = ranges.first;
        first_hi = ranges.last;
        continue;
      }
      EXPECT_EQ(ranges.first, first_lo) << d.n1 << " x " << d.n2 << ", " << threads << " threads";
      EXPECT_EQ(ranges.last, first_hi) << d.n1 << " x " << d.n2 << ", " << threads << " threads";
      EXPECT_EQ(report, first_report) << d.n1 << " x " << d.n2 << ", " << threads << " threads";
    }
  }
}

// The ranges, noted by each thread from the runs of its regions, against
// those taken cell by cell from every region: designs whose rows are one
// run, or several (2 x 300), or one cell wide. With the line check the
// threads take their deltas from lanes, without it in one rising order.
TEST(Construction, ObserverSeesEveryDeltaOnceAndRangesAgreeWithIt) {
  for (const Design& d : std::vector<Design>{{9, 6, 0.05}, {2, 300, 0.05}, {40, 41, 0.01}, {30, 0, 0.1}, {0, 30, 0.1}}) {
    for (int threads : {1, 2, 3, 12}) {
      const int n1 = d.n1, n2 = d.n2;
      ConstructionOptions options;
      options.threads = threads;
      options.line_check = threads != 3;
      std::vector<int> seen(1000, 0);
      std::vector<int> lo((n1 + 1) * (n2 + 1), INT_MAX), hi((n1 + 1) * (n2 + 1), -1);
      options.observe = [&](int k, const std::vector<double>& region) {
        ++seen[k];
        for (std::size_t c = 0; c < region.size(); ++c) {
          if (region[c] == 0.0) continue;
          EXPECT_EQ(region[c], FIXED_MARK) << "delta " << k << " cell " << c << " left free";
          lo[c] = std::min(lo[c], k);
          hi[c] = std::max(hi[c], k);
        }
      };
      const AcceptRanges ranges = build_regions(n1, n2, d.alpha, 3, options);
      for (int k = 0; k < 1000; ++k) ASSERT_EQ(seen[k], 1) << "delta " << k;
      for (std::size_t c = 0; c < lo.size(); ++c) {
        if (hi[c] < 0) {
          EXPECT_GT(ranges.first[c], ranges.last[c]);
        }
      }
      EXPECT_EQ(ranges.first, lo) << n1 << " x " << n2 << ", " << threads << " threads";
      EXPECT_EQ(ranges.last, hi) << n1 << " x " << n2 << ", " << threads << " threads";
    }
  }
}

}  // namespace

namespace {

// A failure in a worker (running out of memory, say) stops the run and is
// raised in the calling thread, whatever the number of threads.
TEST(Construction, FailureInAWorkerReachesTheCaller) {
  for (int threads : {1, 3}) {
    ConstructionOptions options;
    options.threads = threads;
    int seen = 0;
    options.observe = [&](int, const std::vector<double>&) {
      if (++seen == 5) throw std::bad_alloc();
    };
    EXPECT_THROW(build_regions(12, 9, 0.05, 3, options), std::bad_alloc) << threads << " threads";
    EXPECT_LT(seen, 1000) << "the others went on after the failure";
  }
}

}  // namespace

}  // namespace diffci
