#include "region/endgame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "region/grid.h"

namespace diffci {

namespace {

// Probabilities of the fixtures in 64ths, so every difference is exact.
constexpr double U = 1.0 / 64.0;

// A small lattice drawn row by row: '.' outside, 'o' free, 'F' fixed. The
// free cells get probabilities in scan order; the others have none, since
// the endgame reads only the probabilities of its slot cells.
class MapLattice : public EndgameLattice {
 public:
  // free_probs[j][i]: probability at nuisance point j of the i-th free cell.
  MapLattice(const std::vector<std::string>& rows, const std::vector<std::vector<double>>& free_probs)
      : n1_(static_cast<int>(rows.size()) - 1), n2_(static_cast<int>(rows[0].size()) - 1) {
    values_.assign((n1_ + 1) * (n2_ + 1), 0.0);
    probs_.assign(free_probs.size(), std::vector<double>(values_.size(), 0.0));
    int free_index = 0;
    for (int x1 = 0; x1 <= n1_; ++x1)
      for (int x2 = 0; x2 <= n2_; ++x2) {
        const char c = rows[x1][x2];
        double& v = values_[index(x1, x2)];
        if (c == 'F') v = FIXED_MARK;
        if (c != 'o') continue;
        v = 1.0;
        for (size_t j = 0; j < free_probs.size(); ++j) probs_[j][index(x1, x2)] = free_probs[j].at(free_index);
        free_cells_.push_back(Cell{x1, x2});
        ++free_index;
      }
  }

  double value(int x1, int x2) const override { return values_[index(x1, x2)]; }
  void write(int x1, int x2, double v) override { values_[index(x1, x2)] = v; }
  double prob(int j, int x1, int x2) const override { return probs_[j][index(x1, x2)]; }
  void visit_free(const std::function<bool(int, int)>& visit) const override {
    for (int x1 = 0; x1 <= n1_; ++x1)
      for (int x2 = 0; x2 <= n2_; ++x2) {
        const double v = values_[index(x1, x2)];
        if (v > 0.0 && v != FIXED_MARK && !visit(x1, x2)) return;
      }
  }

  int nuisance_count() const { return static_cast<int>(probs_.size()) - 1; }
  // The free cells of the drawing, in scan order: the cells the slots get.
  const std::vector<Cell>& free_cells() const { return free_cells_; }
  // The state of every cell as a drawing character.
  std::string states() const {
    std::string s;
    for (int x1 = 0; x1 <= n1_; ++x1) {
      if (x1 > 0) s += '/';
      for (int x2 = 0; x2 <= n2_; ++x2) {
        const double v = values_[index(x1, x2)];
        s += v == 0.0 ? '.' : v == FIXED_MARK ? 'F' : 'o';
      }
    }
    return s;
  }

 private:
  int index(int x1, int x2) const { return x1 * (n2_ + 1) + x2; }
  int n1_, n2_;
  std::vector<double> values_;
  std::vector<std::vector<double>> probs_;
  std::vector<Cell> free_cells_;
};

struct StepResult {
  std::string states;
  int free_count;
  EndgameState state;
};

// One endgame step on the drawing with coverage 1.0 at every nuisance point
// and level 1 - budget: a set of cells is removable when its probabilities
// add up to at most `budget` at every nuisance point.
StepResult step(const std::vector<std::string>& rows, const std::vector<std::vector<double>>& free_probs,
         double budget, EndgameState state, int free_count) {
  MapLattice lattice(rows, free_probs);
  const std::vector<double> coverage(lattice.nuisance_count() + 1, 1.0);
  endgame_step(lattice, coverage.data(), lattice.nuisance_count(), 1.0 - budget, &state, &free_count);
  return StepResult{lattice.states(), free_count, state};
}

// Five free cells among fixed and outside ones, met in scan order across two
// rows, so the scan must skip the cells that are not free.
const std::vector<std::string> FIVE = {"F.oo", "oF.o", ".o.F"};
// Free cells of FIVE in scan order: (0,2) (0,3) (1,0) (1,3) (2,1).

struct CaseResult {
  const char* name;
  std::vector<std::vector<double>> probs;  // [j][slot - 1], in 64ths
  double budget;                           // in 64ths
  const char* states;
  int free_count;
  int five_deferred, four_deferred, pairs_tried;
};

std::vector<std::vector<double>> in_units(std::vector<std::vector<double>> probs) {
  for (auto& plane : probs)
    for (double& p : plane) p *= U;
  return probs;
}

void check_cases(const std::vector<std::string>& rows, int free_count, const std::vector<CaseResult>& cases) {
  for (const CaseResult& c : cases) {
    SCOPED_TRACE(c.name);
    const StepResult run = step(rows, in_units(c.probs), c.budget * U, EndgameState(), free_count);
    EXPECT_EQ(run.states, c.states);
    EXPECT_EQ(run.free_count, c.free_count);
    EXPECT_EQ(run.state.five_deferred, c.five_deferred);
    EXPECT_EQ(run.state.four_deferred, c.four_deferred);
    EXPECT_EQ(run.state.pairs_tried, c.pairs_tried);
  }
}

TEST(EndgameTest, FiveCellCase) {
  // Plane 0 lets every set go; plane 1 decides, so every nuisance point counts.
  check_cases(FIVE, 5,
              {
                  {"all five removable together", {{0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}}, 5,
                   "F.../.F../...F", 0, 0, 0, 0},
                  {"only the four-subset without slot 4", {{0, 0, 0, 0, 0}, {1, 1, 1, 10, 1}}, 8,
                   "F.../.F.F/...F", 0, 0, 0, 0},
                  {"every four-subset removable: deferred", {{0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}}, 4,
                   "F.oo/oF.o/.o.F", 5, -1, 0, 0},
                  {"two four-subsets removable: deferred", {{0, 0, 0, 0, 0}, {1, 1, 1, 2, 2}}, 5,
                   "F.oo/oF.o/.o.F", 5, -1, 0, 0},
                  {"no four-subset removable: deferred", {{3, 3, 3, 3, 3}, {0, 0, 0, 0, 0}}, 4,
                   "F.oo/oF.o/.o.F", 5, -1, 0, 0},
              });
}

TEST(EndgameTest, FiveCellSlotsFollowScanOrder) {
  MapLattice lattice(FIVE, in_units({{1, 1, 1, 1, 1}}));
  ASSERT_EQ(lattice.free_cells().size(), 5u);
  EndgameState state;
  int free_count = 5;
  const double coverage[1] = {1.0};
  endgame_step(lattice, coverage, 0, 1.0 - 4 * U, &state, &free_count);
  for (int s = 1; s <= 5; ++s) {
    EXPECT_EQ(state.slot[s], lattice.free_cells()[s - 1]) << "slot " << s;
  }
}

TEST(EndgameTest, RemovabilitySubtractsOneCellAtATime) {
  // Each probability is less than half a unit in the last place of the
  // coverage, so subtracting the cells one at a time leaves the coverage at
  // the level exactly (the comparison is >=), while subtracting their sum
  // would fall below it.
  const double tiny = 0x1.999999999999ap-55;  // 0.4 x 2^-53
  const double coverage = 0.96;
  ASSERT_EQ(coverage - tiny, coverage);
  ASSERT_LT(coverage - 5 * tiny, coverage);
  MapLattice lattice(FIVE, {{tiny, tiny, tiny, tiny, tiny}});
  EndgameState state;
  int free_count = 5;
  endgame_step(lattice, &coverage, 0, coverage, &state, &free_count);
  EXPECT_EQ(lattice.states(), "F.../.F../...F");
  EXPECT_EQ(free_count, 0);
}

TEST(EndgameTest, FourCellCase) {
  const std::vector<std::string> four = {"oFo", "..o", "oF."};
  check_cases(four, 4,
              {
                  {"all four removable together", {{1, 1, 1, 1}}, 4, ".F./.../.F.", 0, 0, 0, 0},
                  {"only the three-subset without slot 4", {{1, 1, 1, 5}}, 3, ".F./.../FF.", 0, 0, 0, 0},
                  {"two or more three-subsets: deferred, pairs not tried", {{1, 1, 1, 1}}, 3,
                   "oFo/..o/oF.", 4, 0, -1, 0},
                  // No three-subset goes, so the pairs are tried.
                  {"only pair {2, 4}: its cells removed, 1 and 3 fixed", {{3, 1, 3, 1}}, 3,
                   "FF./..F/.F.", 0, 0, 0, -1},
                  {"pairs {1, 2} and {1, 3}: slot 4 fixed", {{1, 2, 2, 4}}, 3, "oFo/..o/FF.", 3, 0, -1, -1},
                  // Two removable pairs that share no slot need several nuisance
                  // points: at each one a different pair fails besides.
                  {"disjoint pairs {1, 2} and {3, 4}: nothing fixed",
                   {{1, 3, 1, 3}, {3, 1, 1, 3}, {1, 3, 3, 1}, {3, 1, 3, 1}},
                   4,
                   "oFo/..o/oF.",
                   3,
                   0,
                   -1,
                   -1},
                  {"every pair removable: deferred", {{1, 1, 1, 1}}, 2, "oFo/..o/oF.", 4, 0, -1, -1},
                  {"no pair removable: deferred", {{2, 2, 2, 2}}, 3, "oFo/..o/oF.", 4, 0, -1, -1},
              });
}

TEST(EndgameTest, FourCellCaseAfterFiveDeferredUsesCarriedSlots) {
  // The five-cell case deferred; then the single-cell step removed the cell
  // of slot 3. The compaction of five moves slot 5 into slot 3, and the
  // whole set of four is not tested.
  const std::vector<std::string> five = {"ooooo"};
  struct Case {
    const char* name;
    std::vector<double> probs;  // in 64ths, for the cells (0,0) .. (0,4)
    double budget;
    const char* states;
    int free_count, four_deferred;
  };
  const std::vector<Case> cases = {
      // Slots now 1, 2, 3 = (0,4), 4 = (0,3): only {1, 2, 4} goes.
      {"one three-subset", {1, 1, 0, 1, 5}, 3, "....F", 0, 0},
      // The four together would go, but only the three-subsets are tested.
      {"no whole-set test", {1, 1, 0, 1, 1}, 4, "oo.oo", 4, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> probs = c.probs;
    for (double& p : probs) p *= U;
    MapLattice lattice(five, {probs});
    EndgameState state;
    for (int s = 1; s <= 5; ++s) state.slot[s] = Cell{0, s - 1};
    state.five_deferred = -1;
    lattice.write(0, 2, 0.0);
    int free_count = 4;
    const double coverage[1] = {1.0};
    endgame_step(lattice, coverage, 0, 1.0 - c.budget * U, &state, &free_count);
    EXPECT_EQ(state.slot[3], (Cell{0, 4}));
    EXPECT_EQ(lattice.states(), c.states);
    EXPECT_EQ(free_count, c.free_count);
    EXPECT_EQ(state.four_deferred, c.four_deferred);
  }
  // The same four free cells without the deferral are scanned afresh and
  // all go together.
  MapLattice fresh({"oo.oo"}, in_units({{1, 1, 1, 1}}));
  EndgameState state;
  int free_count = 4;
  const double coverage[1] = {1.0};
  endgame_step(fresh, coverage, 0, 1.0 - 4 * U, &state, &free_count);
  EXPECT_EQ(fresh.states(), ".....");
  EXPECT_EQ(free_count, 0);
}

TEST(EndgameTest, ThreeAndTwoCellCasesRunOnlyBeforePairsTried) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::vector<double> probs;  // in 64ths
    double budget;
    int pairs_tried;
    const char* states;
    int free_count;
    int pairs_tried_after;
  };
  const std::vector<Case> cases = {
      {"three removable", {"oFo", ".o."}, {1, 1, 1}, 3, 0, ".F./...", 0, 0},
      {"three blocked by pairs_tried", {"oFo", ".o."}, {1, 1, 1}, 3, -1, "oFo/.o.", 3, -1},
      {"three: one pair {1, 3} removable", {"oFo", ".o."}, {1, 3, 1}, 2, 0, ".FF/...", 0, 0},
      {"three: every pair removable", {"oFo", ".o."}, {1, 1, 1}, 2, 0, "oFo/.o.", 3, -1},
      {"two removable", {"F.o", "o.F"}, {1, 1}, 2, 0, "F../..F", 0, 0},
      {"two not removable: no flag", {"F.o", "o.F"}, {1, 2}, 2, 0, "F.o/o.F", 2, 0},
      {"two blocked by pairs_tried", {"F.o", "o.F"}, {1, 1}, 2, -1, "F.o/o.F", 2, -1},
      // No test at all: the lone cell has passed the last fixing.
      {"one cell, even past the budget", {"FF", "Fo"}, {9}, 1, 0, "FF/F.", 0, 0},
      {"one cell after pairs_tried", {"FF", "Fo"}, {1}, 1, -1, "FF/F.", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EndgameState state;
    state.pairs_tried = c.pairs_tried;
    const int free_count = static_cast<int>(c.probs.size());
    std::vector<double> probs = c.probs;
    for (double& p : probs) p *= U;
    const StepResult run = step(c.rows, {probs}, c.budget * U, state, free_count);
    EXPECT_EQ(run.states, c.states);
    EXPECT_EQ(run.free_count, c.free_count);
    EXPECT_EQ(run.state.pairs_tried, c.pairs_tried_after);
    EXPECT_EQ(run.state.five_deferred, 0);
    EXPECT_EQ(run.state.four_deferred, 0);
  }
}

TEST(EndgameTest, SixOrMoreFreeCellsAreLeftAlone) {
  const StepResult run = step({"oooooo"}, in_units({{0, 0, 0, 0, 0, 0}}), U, EndgameState(), 6);
  EXPECT_EQ(run.states, "oooooo");
  EXPECT_EQ(run.free_count, 6);
  EXPECT_EQ(run.state.five_deferred, 0);
  EXPECT_EQ(run.state.four_deferred, 0);
  EXPECT_EQ(run.state.pairs_tried, 0);
}

}  // namespace

}  // namespace diffci
