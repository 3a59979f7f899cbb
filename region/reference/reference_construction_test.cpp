#include "region/reference/reference_construction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "region/grid.h"

namespace diffci {

// Hand-built states for the stage rules that whole runs seldom reach. The
// fixtures use probabilities that are sums of powers of two wherever the
// exact rounding is not the point, so each expected value is exact.

namespace {

constexpr double U = 1.0 / 64.0;

// Tables for a region drawn row by row: '.' outside, 'F' fixed, and any
// other character a free cell with value 1.0. Every probability is `prob`
// and every coverage entry 0.0 until a test sets them.
ReferenceTables drawn(const std::vector<std::string>& rows, int nuisance_count, double level, double prob = 0.0) {
  ReferenceTables t;
  t.n1 = static_cast<int>(rows.size()) - 1;
  t.n2 = static_cast<int>(rows[0].size()) - 1;
  t.level = level;
  t.nuisance_count = nuisance_count;
  const std::vector<std::vector<double>> plane(t.n1 + 1, std::vector<double>(t.n2 + 1, prob));
  t.cell_prob.assign(nuisance_count + 1, plane);
  t.local_region.assign(nuisance_count + 1, plane);
  t.region.assign(t.n1 + 1, std::vector<double>(t.n2 + 1, 0.0));
  t.free_count = 0;
  for (int x1 = 0; x1 <= t.n1; ++x1)
    for (int x2 = 0; x2 <= t.n2; ++x2) {
      const char c = rows[x1].at(x2);
      if (c == '.') continue;
      if (c == 'F') {
        t.region[x1][x2] = FIXED_MARK;
      } else {
        t.region[x1][x2] = 1.0;
        ++t.free_count;
      }
    }
  t.coverage.assign(nuisance_count + 1, 0.0);
  return t;
}

// The region as a drawing, rows joined by '/': '.', 'F' or 'o'.
std::string states(const ReferenceTables& t) {
  std::string s;
  for (int x1 = 0; x1 <= t.n1; ++x1) {
    if (x1 > 0) s += '/';
    for (int x2 = 0; x2 <= t.n2; ++x2) {
      const double v = t.region[x1][x2];
      s += v == 0.0 ? '.' : v == FIXED_MARK ? 'F' : 'o';
    }
  }
  return s;
}

std::string joined(const std::vector<std::string>& rows) {
  std::string s;
  for (const std::string& row : rows) s += (s.empty() ? "" : "/") + row;
  return s;
}

// The probability of the cells inside the region at nuisance point j,
// summed in scan order.
double inside_probability(const ReferenceTables& t, int j) {
  double sum = 0.0;
  for (int x1 = 0; x1 <= t.n1; ++x1)
    for (int x2 = 0; x2 <= t.n2; ++x2)
      if (t.region[x1][x2] != 0.0) sum += t.cell_prob[j][x1][x2];
  return sum;
}

TEST(ReferencePrepareTest, FixesOnlyCellsStrictlyAboveTheThreshold) {
  // Cells (0,0), (0,1), (0,2) inside and (0,3) outside; level 0.5, so the
  // threshold is 1.0 - 0.5 = 0.5 at both nuisance points.
  ReferenceTables t = drawn({"ooo."}, 1, 0.5);
  t.region[0][0] = 2.0;  // a count of local regions, kept while free
  const double probs[2][4] = {{0.25, 0.25, 0.5, 0.5}, {0.125, 0.625, 0.25, 0.5}};
  for (int j = 0; j <= 1; ++j)
    for (int x2 = 0; x2 <= 3; ++x2) t.cell_prob[j][0][x2] = probs[j][x2];
  t.endgame.five_deferred = t.endgame.four_deferred = t.endgame.pairs_tried = -1;

  reference_prepare(&t);

  // (0,2) equals the threshold at j = 0 and stays free; (0,1) exceeds it at
  // j = 1 only and is fixed. The outside cell adds nothing to the sums.
  EXPECT_EQ(states(t), "oFo.");
  EXPECT_EQ(t.region[0][0], 2.0);
  EXPECT_EQ(t.coverage, (std::vector<double>{1.0, 1.0}));
  EXPECT_EQ(t.free_count, 2);
  EXPECT_EQ(t.endgame.five_deferred, 0);
  EXPECT_EQ(t.endgame.four_deferred, 0);
  EXPECT_EQ(t.endgame.pairs_tried, 0);
}

TEST(ReferencePrepareTest, GapFillRowsThenColumnsOnce) {
  // Level 0 fixes nothing by probability: only the drawn 'F' cells are
  // fixed before the gap fill. Every cell, inside or not, has probability
  // 1/64, so the coverage counts the cells inside before the fill.
  struct Case {
    const char* name;
    std::vector<std::string> before;
    const char* after;
    int free_count;
    int inside_before;
  };
  const std::vector<Case> cases = {
      // Row 0 fills (0,1), which was outside, and (0,2); column 1 then
      // closes on (0,1) and fills (1,1), also outside.
      {"row fill feeds the column fill", {"F.oFo", "o.ooo", "oFooo"}, "FFFFo/oFooo/oFooo", 9, 13},
      // The columns fix (1,0), (2,0) and (3,3): rows 2 and 3 then hold two
      // fixed cells with free ones between, which stay free.
      {"gaps opened by the column pass stay open",
       {"Fooo", "oooo", "oooF", "Fooo", "oooF"},
       "Fooo/Fooo/FooF/FooF/oooF",
       13,
       20},
      // Neighbours leave nothing to fill, one cell or several between two
      // fixed cells are fixed, a lone fixed cell fills nothing.
      {"neighbours, one and several between", {"FFoFooF", "ooFoooo"}, "FFFFFFF/ooFoooo", 6, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReferenceTables t = drawn(c.before, 0, 0.0, U);
    reference_prepare(&t);
    EXPECT_EQ(states(t), c.after);
    EXPECT_EQ(t.free_count, c.free_count);
    EXPECT_EQ(t.coverage[0], c.inside_before * U);
  }
}

// Which free cells the single-cell step may choose. In the drawings 'c' is a
// free cell that is a candidate, 'o' and 'p' free cells that are not ('p':
// a corner passed over because it is protected). Each free cell in turn is
// given the smallest probability: a candidate must then be the one removed,
// while for any other cell the first candidate in scan order must go (all
// others tie exactly, and the first met keeps a tie).
TEST(ReferenceSingleCellTest, CandidatesAreUnprotectedCorners) {
  const std::vector<std::vector<std::string>> drawings = {
      // n1 = 2, n2 = 4: the line x2 * n1 / n2 = x1 passes through (2,4),
      // which is not protected although its mirror (0,0) is inside; (0,4)
      // is above the line with its mirror (2,0) inside.
      {"cooop", "ooooo", "coooc"},
      // (0,4) is protected by a fixed mirror and (1,4) by a free one; (1,4)
      // and (1,1..3) have both neighbours along x1 inside; (2,1) touches a
      // fixed cell on its left, which counts as inside.
      {".poop", "cooop", "Fooc."},
      // The same with column 0 outside: the mirrors of (0,4) and (1,4) are
      // gone, so both are candidates.
      {".pooc", ".oooc", ".coc."},
      // n2 = 0: n1 / n2 is infinite, 0 * inf is not a number, and nothing
      // is protected.
      {"c", "o", "o", "c"},
  };
  for (const auto& rows : drawings) {
    const int n1 = static_cast<int>(rows.size()) - 1, n2 = static_cast<int>(rows[0].size()) - 1;
    ASSERT_NE(n1, n2) << "no partner pairs in this fixture";
    for (int y1 = 0; y1 <= n1; ++y1)
      for (int y2 = 0; y2 <= n2; ++y2) {
        const char mark = rows[y1][y2];
        if (mark == '.' || mark == 'F') continue;
        SCOPED_TRACE(joined(rows) + ": cell (" + std::to_string(y1) + ", " + std::to_string(y2) + ")");
        ReferenceTables t = drawn(rows, 0, 0.5, U);
        t.cell_prob[0][y1][y2] = 1.0 / 1024.0;
        t.coverage[0] = 1.0;

        int w1 = -1, w2 = -1;  // the cell that must go
        if (mark == 'c') {
          w1 = y1;
          w2 = y2;
        } else {
          for (int x1 = 0; x1 <= n1 && w1 < 0; ++x1)
            for (int x2 = 0; x2 <= n2; ++x2)
              if (rows[x1][x2] == 'c') {
                w1 = x1;
                w2 = x2;
                break;
              }
        }
        ASSERT_GE(w1, 0);
        ReferenceTables want = t;
        want.region[w1][w2] = 0.0;
        const double removed = t.cell_prob[0][w1][w2];

        reference_single_cell_step(&t);
        EXPECT_EQ(states(t), states(want));
        EXPECT_EQ(t.coverage[0], 1.0 - removed);
      }
  }
}

TEST(ReferenceSingleCellTest, TieBreaks) {
  // Three candidates (0,0), (0,2), (0,4) in one row with gaps between;
  // coverage 1.0 at three nuisance points, so each slack is 1 - probability
  // and each drop is the largest probability of the cell.
  struct Case {
    const char* name;
    double probs[3][3];  // [cell][j]
    const char* after;
  };
  const double e = 1.0 / 8, s = 1.0 / 16, t32 = 1.0 / 32, k = 1.0 / 1024, q = 1.0 / 256, h = 0.5;
  const std::vector<Case> cases = {
      // Both drop 1/8, at j = 0 and at j = 1: the first met stays, although
      // the second keeps far more coverage at its other nuisance points.
      {"equal drop, different critical index", {{e, e, e}, {k, e, k}, {h, h, h}}, "..o.o"},
      // Both drop 1/8 at j = 0; without j = 0 the second keeps 1023/1024.
      {"equal drop and index, larger second slack", {{e, s, s}, {e, k, k}, {h, h, h}}, "o...o"},
      {"equal drop, index and second slack", {{e, s, s}, {e, s, s}, {h, h, h}}, "..o.o"},
      // The third ties too and beats the first, but not the second, which
      // is the best by then.
      {"a later tie meets the new best", {{e, s, s}, {e, k, k}, {e, q, q}}, "o...o"},
      // The first's smallest slack recurs at j = 2: only the critical index
      // is left out, so its second slack is 7/8 and the second (15/16) wins.
      {"second slack leaves out the critical index only", {{e, t32, e}, {e, s, s}, {h, h, h}}, "o...o"},
      {"strictly smaller drop wins", {{e, e, e}, {s, s, s}, {h, h, h}}, "o...o"},
  };
  const int cells[3] = {0, 2, 4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReferenceTables t = drawn({"o.o.o"}, 2, 0.5);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j <= 2; ++j) t.cell_prob[j][0][cells[i]] = c.probs[i][j];
    t.coverage.assign(3, 1.0);
    reference_single_cell_step(&t);
    EXPECT_EQ(states(t), c.after);
    for (int i = 0; i < 3; ++i) {
      if (t.region[0][cells[i]] != 0.0) continue;
      for (int j = 0; j <= 2; ++j) EXPECT_EQ(t.coverage[j], 1.0 - c.probs[i][j]) << "j = " << j;
    }
  }
}

TEST(ReferenceSingleCellTest, PairRuleWhenSampleSizesAreEqual) {
  // n1 = n2 = 2; the partner of (x1, x2) is (2 - x2, 2 - x1). The chosen
  // cell has probability 0.059, one other cell (the partner, where there is
  // one) 0.001, every other cell 0.1, and the coverage is 0.96. Lowered by
  // the cell and then by the partner, the coverage is 0.9 exactly; in any
  // other order it is the double below 0.9.
  ASSERT_EQ((0.96 - 0.059) - 0.001, 0.9);
  ASSERT_LT((0.96 - 0.001) - 0.059, 0.9);
  ASSERT_LT(0.96 - (0.059 + 0.001), 0.9);
  const double above = std::nextafter(0.9, 1.0);
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    int c1, c2;  // the chosen cell
    int q1, q2;  // the cell given 0.001
    double level;
    const char* after;
    double coverage;
  };
  const std::vector<Case> cases = {
      // (1,0) is the best candidate; its partner is (2,1), which is no
      // corner, and its mirror is (1,2).
      {"removable, the rest exactly at the level", {".oo", "ooo", "ooo"}, 1, 0, 2, 1, 0.9, ".oo/.oo/o.o", 0.9},
      {"not removable: both fixed", {".oo", "ooo", "ooo"}, 1, 0, 2, 1, above, ".oo/Foo/oFo", 0.96},
      // A fixed partner leaves with the cell.
      {"fixed partner removed", {"ooo", "ooo", "ooF"}, 0, 0, 2, 2, 0.9, ".oo/ooo/oo.", 0.9},
      // (2,0) is its own partner and leaves alone; its mirror (0,2) is
      // protected and holds the 0.001.
      {"own partner", {"ooo", "ooo", "ooo"}, 2, 0, 0, 2, 0.9, "ooo/ooo/.oo", 0.96 - 0.059},
      // The partner (2,2) of (0,0) is outside: (0,0) leaves alone.
      {"partner outside", {"ooo", "ooo", "oo."}, 0, 0, 2, 2, 0.9, ".oo/ooo/oo.", 0.96 - 0.059},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReferenceTables t = drawn(c.rows, 0, c.level, 0.1);
    t.cell_prob[0][c.c1][c.c2] = 0.059;
    t.cell_prob[0][c.q1][c.q2] = 0.001;
    t.coverage[0] = 0.96;
    reference_single_cell_step(&t);
    EXPECT_EQ(states(t), c.after);
    EXPECT_EQ(t.coverage[0], c.coverage);
  }
}

TEST(ReferenceTrimmingPassTest, EndgameRemovalsLeaveTheCoverage) {
  // After the pass the coverage must again be the probability of the cells
  // still inside: the cells that the endgame removed are taken out of it.
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::vector<std::vector<double>> probs;  // [j][cell in scan order], in 64ths
    double budget;                           // level = 1 - budget, in 64ths
    const char* after;
  };
  const std::vector<Case> cases = {
      // Only the four-subset without (0,4) goes; (0,4) is fixed.
      {"one four-subset of five", {"Fooooo"}, {{50, 1, 1, 1, 10, 1}, {54, 1, 1, 1, 6, 1}}, 8, "F...F."},
      {"the lone cell", {"FFo"}, {{60, 2, 2}, {56, 4, 4}}, 8, "FF."},
      // Every four-subset goes: deferred, and the single-cell step removes
      // (0,5), the only corner, and lowers the coverage once.
      {"deferral", {"Fooooo"}, {{59, 1, 1, 1, 1, 1}, {59, 1, 1, 1, 1, 1}}, 4, "Foooo."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int nc = static_cast<int>(c.probs.size()) - 1;
    ReferenceTables t = drawn(c.rows, nc, 1.0 - c.budget * U);
    for (int j = 0; j <= nc; ++j) {
      for (int x2 = 0; x2 <= t.n2; ++x2) t.cell_prob[j][0][x2] = c.probs[j].at(x2) * U;
      t.coverage[j] = inside_probability(t, j);
      ASSERT_EQ(t.coverage[j], 1.0);
    }
    EXPECT_TRUE(reference_trimming_pass(&t));
    EXPECT_EQ(states(t), c.after);
    for (int j = 0; j <= nc; ++j) EXPECT_EQ(t.coverage[j], inside_probability(t, j)) << "j = " << j;
  }
}

TEST(ReferenceTrimmingPassTest, RefixSweepAfterASingleRemoval) {
  // Seven free cells, beyond the endgame; only the ends are corners, and
  // (0,0) has the smaller probability. Its removal lowers the threshold from
  // 3/64 to 2/64: (0,1) is then above it and fixed, (0,6) equal to it and
  // still free.
  ReferenceTables t = drawn({"ooooooo"}, 0, 7 * U);
  const double probs[7] = {1, 3, 1, 1, 1, 1, 2};
  for (int x2 = 0; x2 <= 6; ++x2) t.cell_prob[0][0][x2] = probs[x2] * U;
  t.coverage[0] = 10 * U;
  EXPECT_TRUE(reference_trimming_pass(&t));
  EXPECT_EQ(states(t), ".Fooooo");
  EXPECT_EQ(t.free_count, 5);
  EXPECT_EQ(t.coverage[0], 9 * U);
}

TEST(ReferenceTrimmingPassTest, PassThatChangesNothingFixesTheFreeCells) {
  // The free cells of row 1 have both neighbours along x1 inside, so none is
  // a candidate; six of them are beyond the endgame, and none can be fixed.
  ReferenceTables t = drawn({"FFFFFFFF", "FooooooF", "FFFFFFFF"}, 1, 16 * U, U);
  t.coverage.assign(2, inside_probability(t, 0));
  ASSERT_EQ(t.free_count, 6);
  const std::vector<double> coverage = t.coverage;
  EXPECT_FALSE(reference_trimming_pass(&t));
  EXPECT_EQ(states(t), "FFFFFFFF/FFFFFFFF/FFFFFFFF");
  EXPECT_EQ(t.free_count, 0);
  EXPECT_EQ(t.coverage, coverage);
}

TEST(ReferenceTrimmingPassTest, PassThatChangesOnlyEndgameStateIsNotStuck) {
  // Five free cells that are no candidates and that the five-cell case
  // defers (no four of them are removable). The first pass sets the flag or
  // fills the slots and nothing else; the second changes nothing at all.
  struct Case {
    const char* name;
    int five_deferred;
    int stale_slot_x2;  // slots 1..5 hold (1, stale + s - 1)
  };
  const std::vector<Case> cases = {
      {"only the flag changes", 0, 1},
      {"only the slots change", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReferenceTables t = drawn({"FFFFFFF", "FoooooF", "FFFFFFF"}, 0, 0.0, U);
    for (int x2 = 1; x2 <= 5; ++x2) t.cell_prob[0][1][x2] = 4 * U;
    t.coverage[0] = inside_probability(t, 0);  // 36/64
    t.level = t.coverage[0] - 8 * U;
    t.endgame.five_deferred = c.five_deferred;
    for (int s = 1; s <= 5; ++s) t.endgame.slot[s] = Cell{1, c.stale_slot_x2 + s - 1};
    ASSERT_EQ(t.free_count, 5);

    EXPECT_TRUE(reference_trimming_pass(&t));
    EXPECT_EQ(states(t), "FFFFFFF/FoooooF/FFFFFFF");
    EXPECT_EQ(t.free_count, 5);
    EXPECT_EQ(t.endgame.five_deferred, -1);
    for (int s = 1; s <= 5; ++s) EXPECT_EQ(t.endgame.slot[s], (Cell{1, s})) << "slot " << s;

    EXPECT_FALSE(reference_trimming_pass(&t));
    EXPECT_EQ(states(t), "FFFFFFF/FFFFFFF/FFFFFFF");
    EXPECT_EQ(t.free_count, 0);
    EXPECT_EQ(t.coverage[0], 36 * U);
  }
}

}  // namespace

}  // namespace diffci
