/*
 * Settles the last two to five free cells of a region jointly, where removing them one by one
 * could depend on the order, and lets a lone cell go untested. endgame_step picks a case by the
 * free count; the case fills or compacts the slots, tests subsets of them against the coverage,
 * and acts when exactly one choice stands out. Otherwise it sets a flag in EndgameState and leaves
 * the cells free. Later calls need that same state, because a set flag makes them reuse the
 * carried slots instead of scanning again.
 */
#include "region/endgame.h"

#include <initializer_list>
#include <vector>

#include "region/grid.h"

namespace diffci {

namespace {

// How many of the subsets ok[1..size] are removable; *left_out is the slot
// that the last removable one leaves out (subset s leaves out slot s).
int count_removable(const bool* ok, int size, int* left_out) {
  // With no removable subset *left_out keeps the caller's value; it identifies the subset only
  // when the count is 1.
  int count = 0;
  for (int s = 1; s <= size; ++s) {
    if (ok[s]) {
      ++count;
      *left_out = s;
    }
  }
  return count;
}

struct Step {
  EndgameLattice& lat;
  // Holds nuisance_count + 1 entries and is not updated here, so after a removal it no longer
  // matches the lattice.
  const double* coverage;
  int nuisance_count;
  double level;
  EndgameState& st;
  int& free_count;

  Cell& slot(int s) { return st.slot[s]; }
  double value_of(int s) const { return lat.value(st.slot[s].x1, st.slot[s].x2); }
  bool zero(int s) const { return value_of(s) == 0.0; }
  bool gone(int s) const {
    const double v = value_of(s);
    return v == 0.0 || v == FIXED_MARK;
  }

  // The region without these slot cells still meets the level at every
  // nuisance point. The probabilities leave one at a time in increasing slot
  // order, each difference rounded; a slot cell is subtracted whatever its
  // region value.
  bool removable(std::initializer_list<int> slots) const {
    // Point 0 counts too, hence <=. The negated comparison below also rejects a NaN.
    for (int j = 0; j <= nuisance_count; ++j) {
      double rest = coverage[j];
      for (int s : slots) rest = rest - lat.prob(j, st.slot[s].x1, st.slot[s].x2);
      if (!(rest >= level)) return false;
    }
    return true;
  }

  void scan_into_slots(int count) {
    int filled = 0;
    lat.visit_free([&](int x1, int x2) {
      ++filled;
      st.slot[filled] = Cell{x1, x2};
      return filled < count;
    });
  }

  // Writes in increasing slot order, so where two slots hold one cell the
  // higher slot's write stands.
  void write_slot(int s, double v) { lat.write(st.slot[s].x1, st.slot[s].x2, v); }

  // Slot 5 takes over a slot whose cell has left. If slot 3's cell is gone, slot 3 gets slot 5's
  // cell while slot 4 stays, so the slots need no longer follow scan order.
  void compaction_of_five() {
    if (zero(5)) return;
    if (zero(4)) slot(4) = slot(5);
    else if (zero(3)) slot(3) = slot(5);
    else if (zero(2)) slot(2) = slot(5);
    else slot(1) = slot(5);
  }
  void compaction_a() {
    if (zero(5)) return;
    if (zero(4)) slot(4) = slot(5);
    else if (zero(3)) slot(3) = slot(5);
    else slot(1) = slot(5);
  }
  void compaction_b() {
    const double v = value_of(4);
    if (v == 0.0 || v == FIXED_MARK) return;
    if (gone(3)) slot(3) = slot(4);
    else if (gone(2)) slot(2) = slot(4);
    else slot(1) = slot(4);
  }
  // Each test reads the region through the slot just copied, so a second copy follows only if the
  // first brought a gone cell. With slots 2 and 3 live, slot 1 takes slot 4, is still gone, then
  // takes slot 3.
  void compaction_c() {
    if (gone(1)) slot(1) = slot(4);
    if (gone(1)) slot(1) = slot(3);
    if (gone(2)) slot(2) = slot(3);
    if (gone(2)) slot(2) = slot(4);
  }

  // Removes every slot 1..size but `kept`, which is fixed.
  void remove_all_but(int size, int kept) {
    // Slots start at 1, so kept = 0 matches none and removes them all.
    for (int s = 1; s <= size; ++s) write_slot(s, s == kept ? FIXED_MARK : 0.0);
    free_count = 0;
  }

  void five_cell_case() {
    scan_into_slots(5);
    if (removable({1, 2, 3, 4, 5})) {
      remove_all_but(5, 0);
      return;
    }
    // Entry s leaves out slot s; entry 0 is a filler that keeps the numbering aligned.
    const bool ok[6] = {false, removable({2, 3, 4, 5}), removable({1, 3, 4, 5}),
                        removable({1, 2, 4, 5}), removable({1, 2, 3, 5}),
                        removable({1, 2, 3, 4})};
    int left_out = 0;
    const int count = count_removable(ok, 5, &left_out);
    if (count == 1) {
      remove_all_but(5, left_out);
    } else {
      st.five_deferred = -1;
    }
  }

  void four_cell_case() {
    if (st.five_deferred) {
      compaction_of_five();
    } else {
      scan_into_slots(4);
      if (removable({1, 2, 3, 4})) {
        remove_all_but(4, 0);
        return;
      }
    }
    const bool ok[5] = {false, removable({2, 3, 4}), removable({1, 3, 4}),
                        removable({1, 2, 4}), removable({1, 2, 3})};
    int left_out = 0;
    const int count = count_removable(ok, 4, &left_out);
    if (count == 1) {
      remove_all_but(4, left_out);
      return;
    }
    // pairs_tried stays clear here, so the three- and two-cell cases may still run.
    if (count >= 2) {
      st.four_deferred = -1;
      return;
    }
    // No three cells can go together, so pairs are tried. With a margin of 3 and probabilities 3,
    // 1, 3, 1, only slots 2 and 4 fit (1 + 1); they leave and slots 1 and 3 are fixed.
    st.pairs_tried = -1;

    static const int PAIRS[6][2] = {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
    int found[6];
    int pair_count = 0;
    for (int p = 0; p < 6; ++p) {
      if (removable({PAIRS[p][0], PAIRS[p][1]})) found[pair_count++] = p;
    }
    if (pair_count == 1) {
      const int a = PAIRS[found[0]][0], b = PAIRS[found[0]][1];
      for (int s = 1; s <= 4; ++s) write_slot(s, (s == a || s == b) ? 0.0 : FIXED_MARK);
      free_count = 0;
      return;
    }
    // Pairs {1, 2} and {1, 3} leave slot 4 in neither, so it is fixed and the count drops from 4
    // to 3.
    if (pair_count == 2) {
      for (int s = 1; s <= 4; ++s) {
        bool in_pair = false;
        for (int q = 0; q < 2; ++q) in_pair = in_pair || PAIRS[found[q]][0] == s || PAIRS[found[q]][1] == s;
        if (!in_pair) write_slot(s, FIXED_MARK);
      }
      free_count = free_count - 1;
    }
    st.four_deferred = -1;
  }

  void three_cell_case() {
    // The four-cell case either settles its cells or sets four_deferred, so a clear flag means it
    // has not run and slot 5 is not yet folded in.
    if (st.five_deferred && !st.four_deferred) compaction_a();
    if (st.five_deferred || st.four_deferred) {
      compaction_b();
    } else {
      scan_into_slots(3);
    }
    if (!st.four_deferred && removable({1, 2, 3})) {
      remove_all_but(3, 0);
      return;
    }
    const bool ok[4] = {false, removable({2, 3}), removable({1, 3}), removable({1, 2})};
    int left_out = 0;
    const int count = count_removable(ok, 3, &left_out);
    if (count == 1) {
      remove_all_but(3, left_out);
    } else {
      // This also bars the two-cell case, which therefore runs only when the three-cell case was
      // passed over.
      st.pairs_tried = -1;
    }
  }

  void two_cell_case() {
    if (st.five_deferred && !st.four_deferred) compaction_a();
    if (st.five_deferred || st.four_deferred) {
      compaction_c();
    } else {
      scan_into_slots(2);
    }
    if (removable({1, 2})) remove_all_but(2, 0);
  }

  // Every free cell at the start of a pass passed the last fixing, so a lone
  // free cell can leave without a test.
  void one_cell_case() {
    // Cells are collected first so that the writes do not change the region during the visit.
    std::vector<Cell> cells;
    lat.visit_free([&](int x1, int x2) {
      cells.push_back(Cell{x1, x2});
      return true;
    });
    for (const Cell& c : cells) lat.write(c.x1, c.x2, 0.0);
    free_count = 0;
  }
};

}  // namespace

void endgame_step(EndgameLattice& lattice, const double* coverage, int nuisance_count,
                  double level, EndgameState* state, int* free_count) {
  Step step{lattice, coverage, nuisance_count, level, *state, *free_count};
  switch (*free_count) {
    case 5: step.five_cell_case(); break;
    case 4: step.four_cell_case(); break;
    case 3: if (!state->pairs_tried) step.three_cell_case(); break;
    case 2: if (!state->pairs_tried) step.two_cell_case(); break;
    case 1: step.one_cell_case(); break;
    default: break;
  }
}

}  // namespace diffci
