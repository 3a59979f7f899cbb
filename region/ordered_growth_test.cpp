#include "region/ordered_growth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "kernel/factutil.h"
#include "region/factor_peaks.h"
#include "region/frontier_growth.h"
#include "region/grid.h"
#include "region/workspace.h"
#include "tests/random_factors.h"

namespace diffci {

namespace {

std::vector<int> sorted_cells(const DeltaWorkspace& ws) {
  std::vector<int> cells = ws.growth.local_cells;
  std::sort(cells.begin(), cells.end());
  return cells;
}

// The cells of the runs grow_in_order leaves, in scan order; each run lies
// in its row and the runs come row by row.
std::vector<int> cells_of_runs(const DeltaWorkspace& ws) {
  std::vector<int> cells;
  int last_row = -1;
  for (const CellRun& r : ws.growth.local_runs) {
    EXPECT_GT(r.x1, last_row);
    EXPECT_TRUE(r.x1 >= 0 && r.x1 <= ws.n1 && r.lo >= 0 && r.lo <= r.hi && r.hi <= ws.n2);
    last_row = r.x1;
    for (int x2 = r.lo; x2 <= r.hi; ++x2) cells.push_back(r.x1 * ws.width + x2);
  }
  return cells;
}

// What a growth of point 0 leaves in the workspace: its runs, largest
// factors and peaks. forget_peaks() clears the latter before a growth.
struct GrowthOutcome {
  std::vector<CellRun> runs;
  double top1, top2;
  int peak1, peak2;
};

GrowthOutcome outcome_of(const DeltaWorkspace& ws) {
  return GrowthOutcome{ws.growth.local_runs, ws.factors.top1[0], ws.factors.top2[0], ws.factors.peak1[0],
                       ws.factors.peak2[0]};
}

void forget_peaks(DeltaWorkspace* ws) {
  ws->factors.top1[0] = ws->factors.top2[0] = -1.0;
  ws->factors.peak1[0] = ws->factors.peak2[0] = -2;
}

void expect_same_outcome(const GrowthOutcome& got, const GrowthOutcome& want, int round) {
  ASSERT_EQ(got.runs.size(), want.runs.size()) << "round " << round;
  for (std::size_t r = 0; r < got.runs.size(); ++r) {
    EXPECT_TRUE(got.runs[r].x1 == want.runs[r].x1 && got.runs[r].lo == want.runs[r].lo &&
                got.runs[r].hi == want.runs[r].hi)
        << "round " << round;
  }
  EXPECT_EQ(got.top1, want.top1) << "round " << round;
  EXPECT_EQ(got.top2, want.top2) << "round " << round;
  EXPECT_EQ(got.peak1, want.peak1) << "round " << round;
  EXPECT_EQ(got.peak2, want.peak2) << "round " << round;
}

// Where the growth in probability order decides, it takes exactly the cells
// of the growth along the frontier, however many buckets it sorts in; ties,
// plateaus, levels out of reach and factors of other shapes make it step
// aside, and each of these cases occurs in the table.
TEST(OrderedGrowth, TakesTheFrontierGrowthsCellsOrStepsAside) {
  std::mt19937_64 random(23);
  int decided = 0, declined = 0;
  for (int round = 0; round < 3000; ++round) {
    const int n1 = static_cast<int>(random() % 9), n2 = static_cast<int>(random() % 9);
    const double levels[] = {0.5, 0.9, 0.95, 0.999, 1.0 - 1e-12, 1.5};
    const double level = levels[random() % 6];
    DeltaWorkspace ws(n1, n2, level);
    ws.growth.point1 = random_factors(random, n1, random() % 10 != 0);
    ws.growth.point2 = random_factors(random, n2, random() % 10 != 0);
    // Coarse values make equal products likely.
    if (random() % 3 == 0) {
      for (double& v : ws.growth.point1) v = std::round(v * 4.0) / 4.0;
      for (double& v : ws.growth.point2) v = std::round(v * 4.0) / 4.0;
    }
    grow_along_frontier(&ws.factors, 0, ws.level, &ws.growth);
    const std::vector<int> want = sorted_cells(ws);
    const double top1 = ws.factors.top1[0], top2 = ws.factors.top2[0];
    // Every number of buckets in turn: none may change the cells.
    if (grow_in_order(&ws.factors, 0, ws.level, &ws.growth, round % 4)) {
      ++decided;
      EXPECT_EQ(cells_of_runs(ws), want) << "round " << round;
      EXPECT_EQ(ws.factors.top1[0], top1);
      EXPECT_EQ(ws.factors.top2[0], top2);
    } else {
      ++declined;
      EXPECT_TRUE(ws.growth.local_runs.empty());
    }
  }
  EXPECT_GT(decided, 1000);
  EXPECT_GT(declined, 100);
}

// The growth from a point's factors in the tables, where they are +0
// outside a support, decides as the growth from the whole rows does, with
// the same cells and largest factors; stale values outside what it gathers
// (or copies from the point's own rows) are not read.
TEST(OrderedGrowth, FromTablesAgreesWithTheWholeRows) {
  std::mt19937_64 random(29);
  int decided = 0;
  for (int round = 0; round < 3000; ++round) {
    const int n1 = static_cast<int>(random() % 30), n2 = static_cast<int>(random() % 30);
    const double levels[] = {0.5, 0.9, 0.95, 0.999, 1.0 - 1e-12, 1.5};
    const double level = levels[random() % 6];
    DeltaWorkspace ws(n1, n2, level);
    const int points = 1 + static_cast<int>(random() % 5), j = static_cast<int>(random() % points);
    ws.reserve_points(points);
    PointFactors& f = ws.factors;
    FactorSupport& support = f.support[j];
    for (int arm = 0; arm < 2; ++arm) {
      const int n = arm == 0 ? n1 : n2;
      const int lo = static_cast<int>(random() % (n + 1)), hi = lo + static_cast<int>(random() % (n + 1 - lo));
      std::vector<double> row = random_factors(random, hi - lo, random() % 10 != 0);
      if (random() % 3 == 0) {
        for (double& v : row) v = std::round(v * 4.0) / 4.0;
      }
      std::vector<double>& table = arm == 0 ? f.factor1 : f.factor2;
      for (int x = 0; x <= n; ++x) table[static_cast<std::size_t>(x) * f.planes + j] = x < lo || x > hi ? 0.0 : row[x - lo];
      // The point's own row: the same within the support, stale outside it.
      std::vector<double>& alone = arm == 0 ? f.alone1 : f.alone2;
      for (int x = 0; x <= n; ++x) alone[static_cast<std::size_t>(j) * (n + 1) + x] = x < lo || x > hi ? 9.0 : row[x - lo];
      (arm == 0 ? support.lo1 : support.lo2) = lo;
      (arm == 0 ? support.hi1 : support.hi2) = hi;
    }
    std::fill(ws.growth.point1.begin(), ws.growth.point1.end(), 9.0);
    std::fill(ws.growth.point2.begin(), ws.growth.point2.end(), 9.0);
    const GrowthForm form = round % 2 == 0 ? GrowthForm::BANDS : GrowthForm::THRESHOLDS;
    const bool fast = grow_in_order_from_tables(&f, j, level, &ws.growth, form);
    const std::vector<CellRun> fast_runs = ws.growth.local_runs;
    const double top1 = f.top1[j], top2 = f.top2[j];
    const int peak1 = f.peak1[j], peak2 = f.peak2[j];
    for (int x = 0; x <= n1; ++x) ws.growth.point1[x] = f.factor1[static_cast<std::size_t>(x) * f.planes + j];
    for (int x = 0; x <= n2; ++x) ws.growth.point2[x] = f.factor2[static_cast<std::size_t>(x) * f.planes + j];
    ASSERT_EQ(grow_in_order(&f, j, level, &ws.growth), fast) << "round " << round;
    if (!fast) continue;
    ++decided;
    const std::vector<CellRun>& runs = ws.growth.local_runs;
    ASSERT_EQ(runs.size(), fast_runs.size()) << "round " << round;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      EXPECT_TRUE(runs[r].x1 == fast_runs[r].x1 && runs[r].lo == fast_runs[r].lo && runs[r].hi == fast_runs[r].hi)
          << "round " << round;
    }
    EXPECT_EQ(f.top1[j], top1);
    EXPECT_EQ(f.top2[j], top2);
    EXPECT_EQ(f.peak1[j], peak1);
    EXPECT_EQ(f.peak2[j], peak2);
  }
  EXPECT_GT(decided, 1000);
}

// The growths that bound their sums, by bands and by thresholds, against
// the one that forms each of them: the same answer, cells, largest factors and peaks, on random
// planes and levels, and on levels set at the growth's own partial sums
// and next to them, where the bounds cannot decide and the growth falls
// back on every sum.
TEST(OrderedGrowth, BoundedSumsAgreeWithEverySum) {
  std::mt19937_64 random(31);
  int decided = 0, at_sums = 0;
  for (int round = 0; round < 4000; ++round) {
    const int n1 = static_cast<int>(random() % 40), n2 = static_cast<int>(random() % 40);
    DeltaWorkspace ws(n1, n2, 0.5);
    const std::vector<double> f1 = random_factors(random, n1, random() % 10 != 0);
    const std::vector<double> f2 = random_factors(random, n2, random() % 10 != 0);
    // The growth's partial sums: the products in falling order, one by one.
    std::vector<double> products;
    for (double a : f1)
      for (double b : f2)
        if (a * b > 0.0) products.push_back(a * b);
    std::sort(products.begin(), products.end(), [](double a, double b) { return a > b; });
    double level = 0.95 * static_cast<double>(products.size()) * 0.1;
    if (!products.empty() && random() % 2 == 0) {
      const std::size_t k = random() % products.size();
      double sum = 0.0;
      for (std::size_t i = 0; i <= k; ++i) sum = sum + products[i];
      const int step = static_cast<int>(random() % 3) - 1;
      level = step == 0 ? sum : std::nextafter(sum, step > 0 ? HUGE_VAL : 0.0);
      ++at_sums;
    } else if (random() % 3 == 0) {
      level = 1.0 - 1e-12;
    }
    for (int spread = 0; spread < 4; spread += 3) {
      ws.growth.point1 = f1;
      ws.growth.point2 = f2;
      forget_peaks(&ws);
      const bool every = grow_in_order_summing_each(&ws.factors, 0, level, &ws.growth, spread);
      const GrowthOutcome want = outcome_of(ws);
      for (GrowthForm form : {GrowthForm::BANDS, GrowthForm::THRESHOLDS}) {
        forget_peaks(&ws);
        ASSERT_EQ(grow_in_order(&ws.factors, 0, level, &ws.growth, spread, form), every) << "round " << round;
        expect_same_outcome(outcome_of(ws), want, round);
      }
      if (every) ++decided;
    }
  }
  EXPECT_GT(decided, 2000);
  EXPECT_GT(at_sums, 1000);
}

// The growth by thresholds on bell-shaped binomial planes, where its first
// thresholds are guessed from the level, at the levels the designs use and
// their neighbours, against the growth that forms every sum: the same
// answer, cells, largest factors and peaks.
TEST(OrderedGrowth, ThresholdsAgreeWithEverySumOnBinomialPlanes) {
  std::mt19937_64 random(37);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int compared = 0;
  for (int round = 0; round < 600; ++round) {
    const int n1 = static_cast<int>(random() % 120), n2 = static_cast<int>(random() % 120);
    DeltaWorkspace ws(n1, n2, 0.5);
    const double p1 = round % 17 == 0 ? 0.0 : unit(random), p2 = round % 19 == 0 ? 1.0 : unit(random);
    std::vector<double> f1(n1 + 1), f2(n2 + 1);
    binomial_row(n1, p1, ws.factors.choose1.data(), f1.data(), 1);
    binomial_row(n2, p2, ws.factors.choose2.data(), f2.data(), 1);
    const double levels[] = {0.5, 0.8, 0.9, 0.95, 0.99, 0.999, 1.0 - 1e-9};
    double level = levels[random() % 7];
    if (random() % 4 == 0) level = std::nextafter(level, random() % 2 == 0 ? 0.0 : 1.0);
    ws.growth.point1 = f1;
    ws.growth.point2 = f2;
    forget_peaks(&ws);
    const bool every = grow_in_order_summing_each(&ws.factors, 0, level, &ws.growth, 1);
    const GrowthOutcome want = outcome_of(ws);
    forget_peaks(&ws);
    ASSERT_EQ(grow_in_order(&ws.factors, 0, level, &ws.growth, 1, GrowthForm::THRESHOLDS), every) << "round " << round;
    expect_same_outcome(outcome_of(ws), want, round);
    if (every) ++compared;
  }
  EXPECT_GT(compared, 500);
}

// Bell-shaped binomial planes, where nearly every growth is decided in
// order: the regions agree with the frontier's, whatever the level.
TEST(OrderedGrowth, AgreesOnBinomialPlanes) {
  for (int n : {1, 7, 40, 120}) {
    for (double level : {0.9, 0.99, 1.0 - 1e-9}) {
      DeltaWorkspace ws(n, n / 2 + 1, level);
      for (double p1 : {0.0, 0.013, 0.3, 0.5, 0.77, 1.0}) {
        const double p2 = 1.0 - p1 * 0.5;
        for (int x = 0; x <= ws.n1; ++x)
          ws.growth.point1[x] = std::exp(std::lgamma(ws.n1 + 1.0) - std::lgamma(x + 1.0) - std::lgamma(ws.n1 - x + 1.0)) *
                         std::pow(p1, x) * std::pow(1.0 - p1, ws.n1 - x);
        for (int x = 0; x <= ws.n2; ++x)
          ws.growth.point2[x] = std::exp(std::lgamma(ws.n2 + 1.0) - std::lgamma(x + 1.0) - std::lgamma(ws.n2 - x + 1.0)) *
                         std::pow(p2, x) * std::pow(1.0 - p2, ws.n2 - x);
        grow_along_frontier(&ws.factors, 0, ws.level, &ws.growth);
        const std::vector<int> want = sorted_cells(ws);
        if (grow_in_order(&ws.factors, 0, ws.level, &ws.growth)) {
          EXPECT_EQ(cells_of_runs(ws), want) << n << " " << level << " " << p1;
        }
      }
    }
  }
}

// The planes of real designs, larger than the straightforward construction
// can be compared on: at every nuisance point of every tenth delta the
// growth in order takes the frontier growth's cells wherever it decides, and
// it decides nearly everywhere.
TEST(OrderedGrowth, AgreesOnTheDesignsPlanes) {
  struct Design {
    int n1, n2;
    double alpha;
  } designs[] = {{500, 500, 0.05}, {300, 120, 0.001}, {1000, 3, 0.05}, {64, 64, 0.2}, {0, 400, 0.01}};
  const DeltaGrid grid = make_delta_grid(3);
  for (const Design& d : designs) {
    DeltaWorkspace ws(d.n1, d.n2, 1.0 - d.alpha);
    int decided = 0, growths = 0;
    for (int k = 3; k < grid.delta_count; k += 10 * (d.n1 + d.n2 > 600 ? 3 : 1)) {
      const double delta = delta_value(grid, k);
      const int nc = nuisance_count_for(grid, k);
      for (int j = 0; j <= nc; ++j) {
        double p1, p2;
        nuisance_point(delta, j, nc, &p1, &p2);
        binomial_row(d.n1, p1, ws.factors.choose1.data(), ws.growth.point1.data(), 1);
        binomial_row(d.n2, p2, ws.factors.choose2.data(), ws.growth.point2.data(), 1);
        grow_along_frontier(&ws.factors, j, ws.level, &ws.growth);
        const std::vector<int> want = sorted_cells(ws);
        ++growths;
        if (!grow_in_order(&ws.factors, j, ws.level, &ws.growth)) continue;
        ++decided;
        ASSERT_EQ(cells_of_runs(ws), want) << d.n1 << " x " << d.n2 << " delta " << k << " point " << j;
      }
    }
    EXPECT_GT(decided, growths * 9 / 10) << d.n1 << " x " << d.n2;
  }
}

}  // namespace

}  // namespace diffci
