/*
 * Checks the runs found by RowRuns::set, and the stretches reported by for_each_difference,
 * against plain cell-by-cell computations on random regions. The first test rebuilds each row's
 * runs directly from the table of doubles, with and without row bounds passed to set. The second
 * builds both operands with set and turns their runs back into flags per cell, so when both tests
 * fail, set is the place to look first. Each test seeds one generator with a constant and hands it
 * to the helpers, so an added or reordered draw changes the later regions of that test.
 */
#include "region/row_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace diffci {

namespace {

// The highest row and column numbers, not counts: {0, 9} is one row of ten cells and {0, 0} a
// single cell.
struct Shape {
  int n1;
  int n2;
};

// A random region: rows empty, full, one run or scattered cells, inside
// cells of values other than 1 too.
std::vector<double> random_region(const Shape& d, std::mt19937_64* random) {
  const int w = d.n2 + 1;
  std::vector<double> region(static_cast<std::size_t>(d.n1 + 1) * w, 0.0);
  for (int x1 = 0; x1 <= d.n1; ++x1) {
    double* row = region.data() + static_cast<std::size_t>(x1) * w;
    switch ((*random)() % 4) {
      case 0: break;
      case 1: std::fill(row, row + w, 1.0); break;
      case 2: {
        const int lo = static_cast<int>((*random)() % w);
        // lo is at most w - 1, so the modulus is at least 1 and hi stays within the row: with w =
        // 5 and lo = 3, hi is 3 or 4.
        const int hi = lo + static_cast<int>((*random)() % (w - lo));
        std::fill(row + lo, row + hi + 1, 0.5);
        break;
      }
      default:
        // About one cell in three is inside, which gives rows of several runs and so entries
        // beyond the first run.
        for (int x2 = 0; x2 < w; ++x2) row[x2] = (*random)() % 3 == 0 ? 2.0 : 0.0;
    }
  }
  return region;
}

// The spans of the inside cells of each row, tight or wider.
void spans_of(const Shape& d, const std::vector<double>& region, std::mt19937_64* random, std::vector<int>* lo,
              std::vector<int>* hi) {
  const int w = d.n2 + 1;
  // A row without inside cells keeps lo = w and hi = -1, bounds that cross, so set finds nothing
  // to scan there.
  lo->assign(d.n1 + 1, w);
  hi->assign(d.n1 + 1, -1);
  for (int x1 = 0; x1 <= d.n1; ++x1) {
    for (int x2 = 0; x2 < w; ++x2) {
      if (region[static_cast<std::size_t>(x1) * w + x2] == 0.0) continue;
      (*lo)[x1] = std::min((*lo)[x1], x2);
      (*hi)[x1] = std::max((*hi)[x1], x2);
    }
    // Half of the rows get bounds up to two cells wider on each side, clamped to the row, so set
    // has to trim outside cells itself. An empty row is first brought back into 0 .. n2; with n2 =
    // 0 its bounds become 0 .. 0 and span one outside cell.
    if ((*random)() % 2) {
      (*lo)[x1] = std::max(0, std::min((*lo)[x1], d.n2) - static_cast<int>((*random)() % 3));
      (*hi)[x1] = std::min(d.n2, std::max((*hi)[x1], 0) + static_cast<int>((*random)() % 3));
    }
  }
}

// Row x1 of `runs`, cell by cell.
std::vector<bool> cells_of(const RowRuns& runs, int x1, int width) {
  std::vector<bool> inside(width, false);
  auto take = [&](const CellSpan& s) {
    for (int x2 = s.lo; x2 < s.end; ++x2) inside[x2] = true;
  };
  // An empty row's {0, 0} marks nothing, so it needs no case of its own.
  take(runs.first(x1));
  for (const CellSpan* s = runs.more_begin(x1); s != runs.more_end(x1); ++s) take(*s);
  return inside;
}

}  // namespace

// The runs against the cells: the same cells, each run maximal and in
// increasing x2, an empty row as {0, 0}, and the rows that hold runs.
TEST(RowRuns, RunsAreTheRowsStretchesOfInsideCells) {
  std::mt19937_64 random(5);
  for (const Shape& d : std::vector<Shape>{{0, 0}, {0, 9}, {9, 0}, {3, 4}, {20, 17}, {40, 70}}) {
    const int w = d.n2 + 1;
    for (int trial = 0; trial < 30; ++trial) {
      const std::vector<double> region = random_region(d, &random);
      std::vector<int> lo, hi;
      spans_of(d, region, &random, &lo, &hi);
      RowRuns runs;
      // Odd trials pass the bounds and even ones leave them null, where set scans whole rows.
      if (trial % 2) runs.set(region.data(), d.n1, d.n2, lo.data(), hi.data());
      else runs.set(region.data(), d.n1, d.n2);
      ASSERT_EQ(runs.rows(), d.n1 + 1);
      // The values set leaves when no row has a run, so an entirely empty region compares equal
      // too.
      int from = d.n1 + 1, to = -1;
      for (int x1 = 0; x1 <= d.n1; ++x1) {
        std::vector<CellSpan> want;
        for (int x2 = 0; x2 < w; ++x2) {
          if (region[static_cast<std::size_t>(x1) * w + x2] == 0.0) continue;
          // A cell next to the last run extends it, any other opens a new one: inside cells 2, 3
          // and 5 give {2, 4} and {5, 6}.
          if (want.empty() || want.back().end != x2) want.push_back(CellSpan{x2, x2 + 1});
          else want.back().end = x2 + 1;
        }
        std::vector<CellSpan> got{runs.first(x1)};
        got.insert(got.end(), runs.more_begin(x1), runs.more_end(x1));
        if (want.empty()) {
          ASSERT_EQ(got.size(), 1u) << d.n1 << " x " << d.n2 << " row " << x1;
          EXPECT_TRUE(got[0].lo == 0 && got[0].end == 0) << d.n1 << " x " << d.n2 << " row " << x1;
          continue;
        }
        from = std::min(from, x1);
        to = x1;
        // Has to stop the test on a mismatch, as the loop below indexes got by the size of want.
        ASSERT_EQ(got.size(), want.size()) << d.n1 << " x " << d.n2 << " row " << x1;
        for (std::size_t i = 0; i < want.size(); ++i) {
          EXPECT_EQ(got[i].lo, want[i].lo) << d.n1 << " x " << d.n2 << " row " << x1 << " run " << i;
          EXPECT_EQ(got[i].end, want[i].end) << d.n1 << " x " << d.n2 << " row " << x1 << " run " << i;
        }
      }
      EXPECT_EQ(runs.from_row(), from) << d.n1 << " x " << d.n2;
      EXPECT_EQ(runs.to_row(), to) << d.n1 << " x " << d.n2;
    }
  }
}

// for_each_difference against the difference of the cells: the stretches
// disjoint, in increasing x2, and together the cells of a not in b.
TEST(RowRuns, DifferenceIsTheCellsOfOneRowNotInTheOther) {
  std::mt19937_64 random(8);
  int stretches = 0;
  for (const Shape& d : std::vector<Shape>{{0, 0}, {5, 1}, {12, 12}, {30, 90}}) {
    const int w = d.n2 + 1;
    for (int trial = 0; trial < 60; ++trial) {
      const std::vector<double> ra = random_region(d, &random), rb = random_region(d, &random);
      RowRuns a, b;
      a.set(ra.data(), d.n1, d.n2);
      b.set(rb.data(), d.n1, d.n2);
      for (int x1 = 0; x1 <= d.n1; ++x1) {
        const std::vector<bool> in_a = cells_of(a, x1, w), in_b = cells_of(b, x1, w);
        std::vector<bool> got(w, false);
        // The end of the previous stretch; -1 lets the first one start at cell 0. As the
        // comparison with lo is strict, two stretches that merely touch fail: at least one cell
        // must lie between them.
        int before = -1;
        for_each_difference(a, b, x1, [&](int lo, int end) {
          EXPECT_LT(before, lo) << d.n1 << " x " << d.n2 << " row " << x1;
          EXPECT_LT(lo, end) << d.n1 << " x " << d.n2 << " row " << x1;
          for (int x2 = lo; x2 < end; ++x2) got[x2] = true;
          before = end;
          ++stretches;
        });
        // Looks at every cell, so both a missed cell and one reported wrongly show up.
        for (int x2 = 0; x2 < w; ++x2)
          EXPECT_EQ(got[x2], in_a[x2] && !in_b[x2]) << d.n1 << " x " << d.n2 << " cell " << x1 << ", " << x2;
      }
    }
  }
  // Makes sure the random pairs gave the callback plenty of work, rather than mostly rows with no
  // difference.
  EXPECT_GT(stretches, 1000);
}

}  // namespace diffci
