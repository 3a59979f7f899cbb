#include <cmath>

#include "region/trimmer.h"

// The candidates' filing and the look for the cell whose removal lowers the
// smallest coverage sum least.

namespace diffci {

inline bool Trimmer::is_candidate_now(int c) const {
  if (!is_free_value(region_[c])) return false;
  int x1 = 0, x2 = 0;
  cell_at(c, &x1, &x2);
  return is_free_corner(c, x1, x2);
}

inline void Trimmer::update_candidates() {
  const int count = dirty_count_;
  for (int k = 0; k < count; ++k) {
    const int c = dirty_[k];
    dirty_mark_[c] = DirtyMark::CLEAR;
    const bool now = is_candidate_now(c);
    if (now == static_cast<bool>(ws_.trimming.candidate[c])) continue;
    if (now) {
      file_candidate(c);
    } else {
      ws_.trimming.candidate[c] = 0;
      ++ws_.trimming.generation[c];
    }
  }
  dirty_count_ = 0;
}

// Makes c a candidate, filed at its critical point, and a keeper when it
// keeps the lowest sum.
inline void Trimmer::file_candidate(int c) {
  ws_.trimming.candidate[c] = 1;
  Keepers& keepers = ws_.trimming.keepers;
  const double* f1 = nullptr;
  const double* f2 = nullptr;
  const Slack s = slack_of(c, keepers.except_index(), &f1, &f2);
  const int g = s.critical_index < 0 ? 0 : s.critical_index;
  keep_at(c, g, f1[g] * f2[g]);
  if (keepers.active() && s.min_slack == keepers.lowest()) keepers.add(c, s.second_index);
}

// The cell whose removal lowers the smallest coverage sum least; among exact
// ties at the same critical point the one that keeps the next-lowest sum
// highest; all other ties to the first in scan order. drop = lowest - slack
// falls as the slack rises, so the winners are the candidates of largest
// smallest slack. The largest bound of all heaps is found and checked; a
// candidate whose smallest slack lies elsewhere moves to that point's heap.
// Then every candidate whose bound could still give the winning drop is
// looked at exactly: in each heap these form a top part, walked in place.
bool Trimmer::single_cell_step() {
  int lowest_index = -1;
  const double lowest = lowest_sum(ws_.coverage.data(), nc_ + 1, &lowest_index);
  Keepers& keepers = ws_.trimming.keepers;
  if (keepers.active() && !keepers.holds(lowest, lowest_index)) keepers.clear();
  update_candidates();
  if (keepers.active()) {
    const int c = keepers.choose(ws_, lowest, lowest_index);
    if (c >= 0) {
      remove_best(c);
      return true;
    }
  }

  auto live = [this](const CandidateEntry& e) { return valid(e); };
  double best_slack = 0.0;
  PointHeaps& heaps = ws_.trimming.candidates;
  // The tops are noted as they stand: the bound of a dead top is at least
  // that of every live entry below it, so the largest bound noted is at
  // least every candidate's smallest slack. A dead top is popped only when
  // its bound is the largest, with the dead entries under it.
  heaps.note_standing_tops(nc_ + 1, ws_.coverage.data());
  // The look reads the generations of the tops it takes.
  if (prefetch_) heaps.visit_tops(nc_ + 1, [this](const CandidateEntry& e) { prefetch_generation(e.cell); });
  // The largest slack found so far of a candidate moved to its critical
  // point, where its bound is its slack: a largest bound equal to it is the
  // largest slack, without a look at the top.
  double moved_best = -HUGE_VAL;
  // The coverage does not change between the look and the scan for ties:
  // the scan takes the slacks of the cell that gave the largest slack, and
  // of the first cell moved with the largest moved slack, from here.
  Looked looked[2] = {{-1, -1, 0.0}, {-1, -1, 0.0}};
  for (;;) {
    double b_best = 0.0;
    const int g_best = heaps.largest_noted(nc_ + 1, &b_best);
    if (g_best < 0) return false;
    if (b_best == moved_best) {
      best_slack = b_best;
      break;
    }
    const int c = heaps.top(g_best).cell;
    if (!valid(heaps.top(g_best))) {
      heaps.note_top(g_best, ws_.coverage.data(), live);
      continue;
    }
    const double* f1 = nullptr;
    const double* f2 = nullptr;
    const Slack s = slack_of(c, -1, &f1, &f2);
    if (s.min_slack == b_best) {
      best_slack = s.min_slack;
      looked[0] = Looked{c, s.critical_index, s.min_slack};
      break;
    }
    // The bound is above the slack, so the slack is below 1.0 and lies at
    // its critical point, where the bound is exact. Only the two heaps
    // change: the top of g_best is the entry just left behind.
    keep_at(c, s.critical_index, f1[s.critical_index] * f2[s.critical_index]);
    heaps.pop(g_best);
    if (prefetch_ && heaps.holds(g_best)) prefetch_generation(heaps.top(g_best).cell);
    heaps.note_standing_top(g_best, ws_.coverage.data());
    heaps.note_standing_top(s.critical_index, ws_.coverage.data());
    if (s.min_slack > moved_best) {
      moved_best = s.min_slack;
      looked[1] = Looked{c, s.critical_index, s.min_slack};
    }
  }
  const double best_drop = lowest - best_slack;
  // The scan starts from a best drop of 1.0 and takes only smaller drops.
  if (!(best_drop < 1.0)) return false;

  // The ties all keep the lowest sum: they become the keepers, which need
  // each one's second slack.
  const bool keeping = best_drop == 0.0 && lowest < 1.0;
  // Completes tie t with the slacks only the tie-break and the keepers read.
  auto complete = [&](Tie* t) {
    if (t->complete) return;
    int x1 = 0, x2 = 0;
    cell_at(t->cell, &x1, &x2);
    const Slack s = smallest_slacks_and_other(ws_.coverage.data(), ws_.factors.arm1(x1), ws_.factors.arm2(x2),
                                              nc_ + 1, lowest_index, &t->other_slack);
    t->second_index = s.second_index;
    t->complete = true;
  };
  // A drop of at least lowest - bound: below in a heap it only grows. The
  // smallest slack and its first point do not depend on which point the
  // second slack leaves out, so those the look found serve as they are.
  ties_.clear();
  ws_.trimming.candidates.visit_within_drop(
      nc_ + 1, ws_.coverage.data(), lowest, best_drop,
      [&](const CandidateEntry& e) {
        if (!valid(e)) return;
        Tie t{e.cell, -1, 0.0, -1, false};
        double min_slack = 0.0;
        const Looked* l = keeping ? nullptr : looked[0].cell == e.cell ? &looked[0]
                                            : looked[1].cell == e.cell ? &looked[1] : nullptr;
        if (l != nullptr) {
          min_slack = l->min_slack;
          t.critical_index = l->critical_index;
        } else {
          int x1 = 0, x2 = 0;
          cell_at(e.cell, &x1, &x2);
          const Slack s = smallest_slacks(ws_.coverage.data(), ws_.factors.arm1(x1), ws_.factors.arm2(x2), nc_ + 1,
                                          lowest_index);
          min_slack = s.min_slack;
          t.critical_index = s.critical_index;
          t.second_index = s.second_index;
          // Where the critical point is the one left out, or there is none,
          // the second slack is the slack without the critical point, as
          // smallest_slacks_and_other takes it; otherwise complete() finds it
          // when the tie-break needs it.
          if (s.critical_index < 0 || s.critical_index == lowest_index) {
            t.other_slack = s.second_slack;
            t.complete = true;
          }
        }
        if (lowest - min_slack == best_drop) ties_.push_back(t);
      },
      [this](const CandidateEntry& e) {
        if (prefetch_) prefetch_generation(e.cell);
      });
  if (keeping) {
    keepers.start(lowest, lowest_index);
    for (const Tie& t : ties_) keepers.add(t.cell, t.second_index);
  }

  Tie* first = &ties_[0];
  for (Tie& t : ties_)
    if (t.cell < first->cell) first = &t;
  // The ties compared are those of the winners' critical point, where the
  // second slack over every other point is each one's smallest but one.
  // A lone tie there needs no second slack.
  const int best_index = first->critical_index;
  int best = first->cell;
  bool first_complete = false;
  double best_second = 0.0;
  for (Tie& t : ties_) {
    if (t.critical_index != best_index || t.cell == first->cell) continue;
    if (!first_complete) {
      complete(first);
      best_second = first->other_slack;
      first_complete = true;
    }
    complete(&t);
    const double s = t.other_slack;
    if (s > best_second || (s == best_second && t.cell < best)) {
      best = t.cell;
      best_second = s;
    }
  }
  remove_best(best);
  return true;
}

}  // namespace diffci
