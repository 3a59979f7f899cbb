/*
 * Builds, for each difference delta on a grid, the set of outcomes (x1, x2) kept at that delta,
 * and turns those sets into one interval per outcome. After one reference_allocate, each delta
 * goes through local regions, prepare and trim in that order, since each stage reads what the one
 * before left in the shared ReferenceTables. A region cell is 0.0 when outside and FIXED_MARK when
 * it may no longer leave; other positive values are free. coverage[j] is the running probability
 * sum that decides what may leave. Cells are summed and scanned in a set order because rounding
 * and ties depend on it.
 */
#include "region/reference/reference_construction.h"

#include "containers/bound_tree.h"
#include "containers/link1.h"
#include "kernel/factutil.h"
#include "kernel/rounding.h"
#include "region/grid.h"
#include "report/report.h"

namespace diffci {

namespace {

bool is_free(double v) { return v > 0.0 && v != FIXED_MARK; }

// Lets endgame_step read and change the tables. A write changes the region cell only, so the
// caller must settle coverage for the cells taken out.
class TableLattice : public EndgameLattice {
 public:
  explicit TableLattice(ReferenceTables* t) : t_(t) {}
  double value(int x1, int x2) const override { return t_->region[x1][x2]; }
  void write(int x1, int x2, double v) override { t_->region[x1][x2] = v; }
  double prob(int j, int x1, int x2) const override { return t_->cell_prob[j][x1][x2]; }
  // Goes in scan order and stops once visit returns false. Each cell is tested when reached, so a
  // write made during the visit affects the cells still to come.
  void visit_free(const std::function<bool(int, int)>& visit) const override {
    for (int x1 = 0; x1 <= t_->n1; ++x1)
      for (int x2 = 0; x2 <= t_->n2; ++x2)
        if (is_free(t_->region[x1][x2]) && !visit(x1, x2)) return;
  }

 private:
  // Not owned; the tables must outlive the lattice.
  ReferenceTables* t_;
};

bool inside(const ReferenceTables& t, int x1, int x2) { return t.region[x1][x2] != 0.0; }

// A corner lacks an inside neighbour on at least one side along both axes. The edge tests come
// first so that x1 - 1 or x1 + 1 is never read off the table. With n1 = 0 the x1 condition always
// holds, so both ends of each run in the row are corners.
bool corner(const ReferenceTables& t, int x1, int x2) {
  const bool along_x1 = x1 == 0 || x1 == t.n1 || !inside(t, x1 - 1, x2) || !inside(t, x1 + 1, x2);
  const bool along_x2 = x2 == 0 || x2 == t.n2 || !inside(t, x1, x2 - 1) || !inside(t, x1, x2 + 1);
  return along_x1 && along_x2;
}

// The smallest coverage left after removing the cell, leaving out point `except`. With coverage
// 1.0 throughout, probabilities 1/8, 1/16, 1/32 and except = 0 it is 15/16. It never exceeds 1.0,
// which is also the result when no other point exists.
double second_slack(const ReferenceTables& t, int x1, int x2, int except) {
  double m = 1.0;
  for (int j = 0; j <= t.nuisance_count; ++j) {
    if (j == except) continue;
    const double s = t.coverage[j] - t.cell_prob[j][x1][x2];
    if (s < m) m = s;
  }
  return m;
}

// Compares doubles exactly, and the endgame flags and slots too: a pass that changed only those
// may still lead to a different next pass.
bool same_state(const ReferenceTables& a, const std::vector<std::vector<double>>& region,
                const std::vector<double>& coverage, int free_count, const EndgameState& e) {
  if (a.region != region || a.coverage != coverage || a.free_count != free_count) return false;
  if (a.endgame.five_deferred != e.five_deferred || a.endgame.four_deferred != e.four_deferred ||
      a.endgame.pairs_tried != e.pairs_tried)
    return false;
  for (int s = 1; s <= 5; ++s)
    if (!(a.endgame.slot[s] == e.slot[s])) return false;
  return true;
}

}  // namespace

void reference_allocate(ReferenceTables* t, int n1, int n2, double alpha) {
  t->n1 = n1;
  t->n2 = n2;
  t->level = 1.0 - alpha;
  const std::vector<std::vector<double>> plane(n1 + 1, std::vector<double>(n2 + 1, 0.0));
  t->local_region.assign(PLANE_COUNT, plane);
  t->cell_prob.assign(PLANE_COUNT, plane);
  t->region = plane;
}

void reference_local_regions(ReferenceTables* t, double delta, int nuisance_count) {
  reference_local_regions(t, grid_points(delta, nuisance_count));
}

void reference_local_regions(ReferenceTables* t, const ConstraintPoints& points) {
  const int n1 = t->n1, n2 = t->n2;
  const int nuisance_count = points.size() - 1;
  t->nuisance_count = nuisance_count;
  t->coverage.assign(nuisance_count + 1, 0.0);
  // Planes are only added. A shorter list later leaves surplus planes with old values, which the
  // loops up to nuisance_count do not read.
  if (static_cast<int>(t->cell_prob.size()) < points.size()) {
    const std::vector<std::vector<double>> plane(n1 + 1, std::vector<double>(n2 + 1, 0.0));
    t->local_region.resize(points.size(), plane);
    t->cell_prob.resize(points.size(), plane);
  }
  for (int j = 0; j <= nuisance_count; ++j) {
    const double p1 = points.p1[j], p2 = points.p2[j];
    auto& prob = t->cell_prob[j];
    auto& local = t->local_region[j];
    for (int x1 = 0; x1 <= n1; ++x1)
      for (int x2 = 0; x2 <= n2; ++x2) {
        const double f1 = binomial_pmf(n1, p1, x1);
        prob[x1][x2] = f1 * binomial_pmf(n2, p2, x2);
      }
    // The seed is the most probable cell, the first in scan order on a tie. If every probability
    // is 0.0, s1 stays -1 and this local region is empty.
    double largest = 0.0;
    int s1 = -1, s2 = -1;
    for (int x1 = 0; x1 <= n1; ++x1)
      for (int x2 = 0; x2 <= n2; ++x2) {
        local[x1][x2] = 0.0;
        if (prob[x1][x2] > largest) {
          largest = prob[x1][x2];
          s1 = x1;
          s2 = x2;
        }
      }
    if (s1 >= 0) {
      local[s1][s2] = 1.0;
      double local_sum = prob[s1][s2];
      // Adds the most probable outside neighbour until the level is reached. With one row of 0.1,
      // 0.5, 0.4 and level 0.85, the seed 0.5 is joined by 0.4, and 0.1 stays out.
      while (local_sum < t->level) {
        double best = 0.0;
        int c1 = -1, c2 = -1;
        for (int x1 = 0; x1 <= n1; ++x1)
          for (int x2 = 0; x2 <= n2; ++x2) {
            if (local[x1][x2] != 1.0) continue;
            const int nb1[4] = {x1, x1 - 1, x1, x1 + 1};
            const int nb2[4] = {x2 - 1, x2, x2 + 1, x2};
            for (int d = 0; d < 4; ++d) {
              const int a = nb1[d], b = nb2[d];
              if (a < 0 || a > n1 || b < 0 || b > n2) continue;
              // The strict test keeps the first neighbour met on a tie, so the order of the scan
              // and of the four directions is part of the result.
              if (local[a][b] == 0.0 && prob[a][b] > best) {
                best = prob[a][b];
                c1 = a;
                c2 = b;
              }
            }
          }
        // No outside neighbour with positive probability: the level cannot be
        // reached, and the local region stays as grown.
        if (c1 < 0) break;
        local_sum = local_sum + best;
        local[c1][c2] = 1.0;
      }
    }
    for (int x1 = 0; x1 <= n1; ++x1)
      for (int x2 = 0; x2 <= n2; ++x2) {
        // Clearing at j = 0 starts the union afresh; afterwards each cell holds the number of
        // local regions containing it, 3.0 for a cell in three of them.
        if (j == 0) t->region[x1][x2] = 0.0;
        t->region[x1][x2] = t->region[x1][x2] + local[x1][x2];
      }
    t->coverage[j] = 0.0;
  }
}

// Adds to coverage without clearing it, so it relies on the zeros left by reference_local_regions;
// a second call on the same tables would count the cells twice.
void reference_prepare(ReferenceTables* t) {
  const int n1 = t->n1, n2 = t->n2, nc = t->nuisance_count;
  auto& region = t->region;
  for (int x1 = 0; x1 <= n1; ++x1)
    for (int x2 = 0; x2 <= n2; ++x2)
      if (region[x1][x2] > 0.0)
        for (int j = 0; j <= nc; ++j) t->coverage[j] = t->coverage[j] + t->cell_prob[j][x1][x2];
  for (int j = 0; j <= nc; ++j) {
    // A cell may leave only if coverage minus its probability stays at the level. With coverage
    // 0.97 and level 0.95, a cell of 0.03 exceeds the threshold 0.02 and is fixed. If growth
    // stopped short of the level, the threshold is negative and every inside cell is fixed.
    const double fix_threshold = t->coverage[j] - t->level;
    for (int x1 = 0; x1 <= n1; ++x1)
      for (int x2 = 0; x2 <= n2; ++x2)
        if (region[x1][x2] > 0.0 && t->cell_prob[j][x1][x2] > fix_threshold) region[x1][x2] = FIXED_MARK;
  }
  // Filling also takes in outside cells lying between two fixed ones. The coverage sums are not
  // raised for them.
  for (int x1 = 0; x1 <= n1; ++x1) {
    int last_fixed = -1;
    for (int x2 = 0; x2 <= n2; ++x2) {
      if (region[x1][x2] != FIXED_MARK) continue;
      if (last_fixed >= 0 && x2 > last_fixed + 1)
        for (int m = last_fixed + 1; m < x2; ++m) region[x1][m] = FIXED_MARK;
      last_fixed = x2;
    }
  }
  for (int x2 = 0; x2 <= n2; ++x2) {
    int last_fixed = -1;
    for (int x1 = 0; x1 <= n1; ++x1) {
      if (region[x1][x2] != FIXED_MARK) continue;
      if (last_fixed >= 0 && x1 > last_fixed + 1)
        for (int m = last_fixed + 1; m < x1; ++m) region[m][x2] = FIXED_MARK;
      last_fixed = x1;
    }
  }
  t->free_count = 0;
  for (int x1 = 0; x1 <= n1; ++x1)
    for (int x2 = 0; x2 <= n2; ++x2)
      if (is_free(region[x1][x2])) ++t->free_count;
  t->endgame.five_deferred = 0;
  t->endgame.four_deferred = 0;
  t->endgame.pairs_tried = 0;
}

// Removes the free corner whose loss lowers the worst coverage least. free_count is left stale
// here; reference_refix_and_recount brings it up to date.
void reference_single_cell_step(ReferenceTables* t) {
  const int n1 = t->n1, n2 = t->n2, nc = t->nuisance_count;
  double lowest_coverage = 1.0;
  for (int j = 0; j <= nc; ++j)
    if (t->coverage[j] < lowest_coverage) lowest_coverage = t->coverage[j];
  bool have_best = false;
  int b1 = 0, b2 = 0, best_index = -1;
  double best_drop = 1.0;
  // The ratio compares x2 / n2 with x1 / n1 without dividing each. With n1 = 10 and n2 = 20, cell
  // (3, 8) gives 4 > 3 and is passed over while its mirror (7, 12) is inside; the mirror gives 6 >
  // 7, which fails, so it is not protected.
  const double size_ratio = static_cast<double>(n1) / static_cast<double>(n2);
  for (int x1 = 0; x1 <= n1; ++x1)
    for (int x2 = 0; x2 <= n2; ++x2) {
      if (!is_free(t->region[x1][x2]) || !corner(*t, x1, x2)) continue;
      // With n2 = 0 the ratio is not finite; x2 * ratio is then NaN or 0 * inf
      // and the strict test fails, so nothing is protected.
      if (static_cast<double>(x2) * size_ratio > static_cast<double>(x1) && inside(*t, n1 - x1, n2 - x2))
        continue;
      double min_slack = 1.0;
      int critical_index = -1;
      for (int j = 0; j <= nc; ++j) {
        const double s = t->coverage[j] - t->cell_prob[j][x1][x2];
        if (s < min_slack) {
          min_slack = s;
          critical_index = j;
        }
      }
      // With lowest coverage 0.97 and slacks 0.96 and 0.955, the drop is 0.015 and the critical
      // index is that of 0.955.
      const double drop = lowest_coverage - min_slack;
      if (drop < best_drop) {
        have_best = true;
        b1 = x1;
        b2 = x2;
        best_drop = drop;
        best_index = critical_index;
      } else if (have_best && drop == best_drop && critical_index == best_index) {
        // Second slacks are compared only for the same critical index, so both leave out the same
        // point. Drop and index are equal here, so only the cell needs replacing.
        if (second_slack(*t, x1, x2, best_index) > second_slack(*t, b1, b2, best_index)) {
          b1 = x1;
          b2 = x2;
        }
      }
    }
  if (!have_best) return;
  // For n1 = n2 = 10 the partner of (2, 7) is (3, 8), while (2, 8) is its own partner and must not
  // be subtracted twice. With unequal sizes these indices may lie off the table, so the size test
  // precedes their use.
  const int q1 = n1 - b2, q2 = n2 - b1;  // the partner cell when n1 == n2
  if (n1 == n2 && b1 + b2 != n1 && inside(*t, q1, q2)) {
    bool removable = true;
    // Subtracts in the same order as the update below, so the value tested against the level is
    // exactly the one stored.
    for (int j = 0; j <= nc && removable; ++j)
      removable = (t->coverage[j] - t->cell_prob[j][b1][b2]) - t->cell_prob[j][q1][q2] >= t->level;
    if (removable) {
      t->region[b1][b2] = 0.0;
      t->region[q1][q2] = 0.0;
      for (int j = 0; j <= nc; ++j)
        t->coverage[j] = (t->coverage[j] - t->cell_prob[j][b1][b2]) - t->cell_prob[j][q1][q2];
    } else {
      t->region[b1][b2] = FIXED_MARK;
      t->region[q1][q2] = FIXED_MARK;
    }
    return;
  }
  t->region[b1][b2] = 0.0;
  for (int j = 0; j <= nc; ++j) t->coverage[j] = t->coverage[j] - t->cell_prob[j][b1][b2];
}

// Each removal lowers the thresholds: coverage falling from 0.97 to 0.96 at level 0.95 fixes a
// cell of 0.015 that was free before. Fixing leaves coverage alone, so one sweep is enough.
void reference_refix_and_recount(ReferenceTables* t) {
  const int n1 = t->n1, n2 = t->n2, nc = t->nuisance_count;
  for (int x1 = 0; x1 <= n1; ++x1)
    for (int x2 = 0; x2 <= n2; ++x2)
      if (t->region[x1][x2] > 0.0)
        for (int j = 0; j <= nc; ++j)
          if (t->cell_prob[j][x1][x2] > t->coverage[j] - t->level) t->region[x1][x2] = FIXED_MARK;
  t->free_count = 0;
  for (int x1 = 0; x1 <= n1; ++x1)
    for (int x2 = 0; x2 <= n2; ++x2)
      if (is_free(t->region[x1][x2])) ++t->free_count;
}

bool reference_trimming_pass(ReferenceTables* t) {
  // Copies, because the endgame writes into t->region. They show which cells it removed and
  // whether the pass changed anything.
  const std::vector<std::vector<double>> start_region = t->region;
  const std::vector<double> start_coverage = t->coverage;
  const int start_free = t->free_count;
  const EndgameState start_endgame = t->endgame;

  TableLattice lattice(t);
  endgame_step(lattice, t->coverage.data(), t->nuisance_count, t->level, &t->endgame, &t->free_count);
  // The endgame decides on the coverage it was given but does not lower it.
  // Its slots can miss a free cell that a later pass removes against that
  // coverage, so every cell it took out leaves the sums here, in scan order;
  // otherwise the region could end below the level at some nuisance point.
  for (int x1 = 0; x1 <= t->n1; ++x1)
    for (int x2 = 0; x2 <= t->n2; ++x2)
      if (start_region[x1][x2] != 0.0 && t->region[x1][x2] == 0.0)
        for (int j = 0; j <= t->nuisance_count; ++j)
          t->coverage[j] = t->coverage[j] - t->cell_prob[j][x1][x2];

  if (t->free_count > 0) reference_single_cell_step(t);
  reference_refix_and_recount(t);

  // A pass that ends where it began would be repeated for ever: no free cell
  // is a candidate and nothing can be fixed. The remaining free cells are
  // then fixed, which removes nothing and so keeps every coverage sum.
  if (same_state(*t, start_region, start_coverage, start_free, start_endgame)) {
    for (auto& row : t->region)
      for (double& v : row)
        if (is_free(v)) v = FIXED_MARK;
    t->free_count = 0;
    return false;
  }
  return true;
}

// The result can be ignored: a stuck pass sets free_count to 0, which ends the loop.
void reference_trim(ReferenceTables* t) {
  while (t->free_count > 0) reference_trimming_pass(t);
}

void reference_region(ReferenceTables* t, const ConstraintPoints& points) {
  reference_local_regions(t, points);
  reference_prepare(t);
  reference_trim(t);
}

void reference_regions(int n1, int n2, double alpha, int digits, std::vector<PointList>* lists,
                       std::vector<double>* deltas) {
  const DeltaGrid grid = make_delta_grid(digits);
  // One set of tables serves all deltas, so the endgame slots carry over from one delta to the
  // next and the grid order matters.
  ReferenceTables t;
  reference_allocate(&t, n1, n2, alpha);
  *lists = std::vector<PointList>(grid.delta_count);
  deltas->assign(grid.delta_count, 0.0);
  for (int k = 0; k < grid.delta_count; ++k) {
    const double delta = delta_value(grid, k);
    (*deltas)[k] = delta;
    reference_local_regions(&t, delta, nuisance_count_for(grid, k));
    reference_prepare(&t);
    reference_trim(&t);
    PointList& list = (*lists)[k];
    for (int x1 = 0; x1 <= n1; ++x1)
      for (int x2 = 0; x2 <= n2; ++x2)
        if (t.region[x1][x2] != 0.0) list.insert(x1, x2, 0.0);
    list.set_all_values(delta);
  }
}

std::string reference_report_text(std::vector<PointList>& lists, int n1, int n2, int digits) {
  // The bounds are found here on their own; only the layout is the report's.
  std::vector<Interval> intervals;
  BoundNode* root = nullptr;
  const int count = static_cast<int>(lists.size());
  for (int x1 = 0; x1 <= n1; ++x1)
    for (int x2 = 0; x2 <= n2; ++x2) {
      const int m1 = n1 - x1, m2 = n2 - x2;
      for (int k = 0; k < count; ++k) {
        PointList& list = lists[k];
        if (list.contains(x1, x2)) {
          list.rewind();
          tree_insert(root, x1, x2, list.value_at_cursor());
        }
        // A list holding the mirror outcome accepts the negated delta for this one. If (x1, x2) is
        // in the lists for 0 and 0.1 and its mirror in those for 0, 0.1 and 0.2, the bounds are
        // -0.2 and 0.1.
        if (list.contains(m1, m2)) {
          list.rewind();
          tree_insert(root, m1, m2, -list.value_at_cursor());
        }
      }
      // An outcome found in no list, neither itself nor its mirror, gets no interval.
      if (root != nullptr) {
        Interval interval;
        interval.x1 = x1;
        interval.x2 = x2;
        interval.accepted = true;
        // Each search gets a copy, so root still names the whole tree for the second search and
        // for destroy_tree.
        BoundNode* walk = root;
        interval.upper = round_decimals(rightmost(walk)->key, digits);
        walk = root;
        interval.lower = round_decimals(leftmost(walk)->key, digits);
        intervals.push_back(interval);
      }
      destroy_tree(root);
    }
  return report_text(intervals);
}

}  // namespace diffci
