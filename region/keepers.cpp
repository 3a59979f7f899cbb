#include "region/keepers.h"

#include <climits>
#include <cmath>

#include "region/grid.h"
#include "region/slack.h"
#include "region/workspace.h"

namespace diffci {

namespace {

// How many candidates the walk in scan order looks at before it leaves the
// choice to the heaps.
constexpr int KEEPER_WALK = 48;
// How many it passes over on a bound before it does so.
constexpr int KEEPER_PASS = 1024;

}  // namespace

void Keepers::resize(int cells) {
  cells_.resize(cells);
  generation_.assign(cells, 0);
  slot_.assign(cells, -1);
  active_ = false;
}

void Keepers::begin_delta(int points) {
  // Every walk over the heaps is bounded by the delta's points, so heaps
  // left over from a delta of more points are only empty.
  if (points > heap_points_) {
    heaps_.resize(points);
    passed_prob_.resize(points);
    suspect_.resize(points);
    heap_points_ = points;
  }
  clear();
}

void Keepers::clear() {
  active_ = false;
  passed_to_ = 0;
  passed_.clear();
  seconds_.clear();
  cells_.clear();
  heaps_.clear();
}

void Keepers::start(double lowest, int lowest_index) {
  clear();
  active_ = true;
  lowest_ = lowest;
  index_ = lowest_index;
}

bool Keepers::entry_live(const DeltaWorkspace& ws, const PointEntry& e) const {
  return ws.trimming.candidate[e.cell] && generation_[e.cell] == e.generation;
}

// Files keeper c, whose probability at point h is prob, under h, dropping
// every older entry of it.
void Keepers::file(int c, int h, double prob) {
  ++generation_[c];
  heaps_.push(h, PointEntry{prob, c, generation_[c]});
}

void Keepers::drop(int c) {
  ++generation_[c];
  cells_.reset(c);
}

// A member's second slack is at most its slack at any point but L, and so at
// its last second point: coverage only falls, and the rounded difference
// falls with it.
bool Keepers::below(const double* coverage, int c, double second) const {
  const SecondPoint& at = second_of(c);
  return at.point >= 0 && PointHeaps::bound_of(coverage[at.point], at.prob) < second;
}

const Keepers::SecondPoint& Keepers::second_of(int c) const {
  static const SecondPoint none{0.0, -1, -1};
  const int slot = slot_[c];
  // A negative slot is far above the size as unsigned.
  return static_cast<std::size_t>(slot) < seconds_.size() && seconds_[slot].cell == c ? seconds_[slot] : none;
}

void Keepers::note_second(const DeltaWorkspace& ws, int c, int h) {
  note_second_at(c, h, h < 0 ? 0.0 : ws.factors.prob(h, ws.row_of[c], ws.col_of[c]));
}

void Keepers::note_second_at(int c, int h, double prob) {
  int slot = slot_[c];
  if (!(static_cast<std::size_t>(slot) < seconds_.size() && seconds_[slot].cell == c)) {
    slot = static_cast<int>(seconds_.size());
    slot_[c] = slot;
    seconds_.emplace_back();
  }
  SecondPoint& at = seconds_[slot];
  at.prob = prob;
  at.point = h;
  at.cell = c;
}

// Puts a member found wanting into the walk's prefix.
inline void Keepers::pass(int c) {
  passed_.push_back(c);
  bound_passed(second_of(c));
}

inline void Keepers::bound_passed(const SecondPoint& at) {
  if (at.point >= 0 && at.prob < passed_prob_[at.point]) passed_prob_[at.point] = at.prob;
}

// Each listed member's second slack is at most coverage[h] minus its
// probability at its last second point h, and so at most coverage[h] minus
// passed_prob_[h], the least of those probabilities at h (coverage only
// falls). Where that is below the largest second slack, no member of h can
// have it; the members of the other points are looked at again, in scan
// order, on their own bounds first.
bool Keepers::recheck(const DeltaWorkspace& ws, double lowest, int lowest_index, double best_second, int* chosen) {
  const double* coverage = ws.coverage.data();
  const int points = ws.nuisance_count + 1;
  const int first = first_reaching(coverage, passed_prob_.data(), best_second, points);
  if (first == points) return false;
  for (int h = 0; h < first; ++h) suspect_[h] = 0;
  for (int h = first; h < points; ++h) suspect_[h] = PointHeaps::bound_of(coverage[h], passed_prob_[h]) >= best_second;
  for (int h = 0; h < points; ++h) passed_prob_[h] = HUGE_VAL;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < passed_.size(); ++i) {
    const int c = passed_[i];
    if (!cells_.contains(c)) continue;
    const SecondPoint* at = &second_of(c);
    if (!ws.trimming.candidate[c]) {
      const double v = ws.region[c];
      if (!is_free_value(v)) {
        cells_.reset(c);
        continue;
      }
    } else {
      const int h = at->point;
      if (h < 0 || (suspect_[h] && !(PointHeaps::bound_of(coverage[h], at->prob) < best_second))) {
        const Slack s = cell_slacks(ws, c, lowest_index);
        if (!(s.min_slack == lowest)) {
          drop(c);
          continue;
        }
        note_second(ws, c, s.second_index);
        at = &second_of(c);  // note_second may have moved the entries
        if (s.second_slack == best_second) {
          passed_.resize(kept);
          passed_to_ = c;
          *chosen = s.critical_index == lowest_index ? c : -1;
          return true;
        }
      }
    }
    passed_[kept++] = c;
    bound_passed(*at);
  }
  passed_.resize(kept);
  return false;
}

void Keepers::add(const DeltaWorkspace& ws, int c, int second_index) {
  // One probability serves both: the entry's key and the second point's.
  const int h = second_index < 0 ? 0 : second_index;
  const double prob = ws.factors.prob(h, ws.row_of[c], ws.col_of[c]);
  file(c, h, prob);
  note_second_at(c, second_index, second_index < 0 ? 0.0 : prob);
  cells_.set(c);
  if (c < passed_to_) {
    passed_to_ = c;
    while (!passed_.empty() && passed_.back() >= c) passed_.pop_back();
  }
}

// The first keeper in scan order fixes the critical point; when that is the
// point of the lowest sum (where every keeper's slack equals the lowest sum),
// the winner is the keeper with the largest second slack there, the first in
// scan order among equals.
int Keepers::choose(const DeltaWorkspace& ws, double lowest, int lowest_index) {
  const double* coverage = ws.coverage.data();
  const int points = ws.nuisance_count + 1;
  // A keeper whose smallest slack fell below the lowest sum is one no more.
  int front = cells_.find_next(0);
  Slack front_slack{};
  while (front >= 0) {
    if (ws.trimming.candidate[front]) {
      front_slack = cell_slacks(ws, front, lowest_index);
      if (front_slack.min_slack == lowest) break;
    }
    cells_.reset(front);
    front = cells_.find_next(front + 1);
  }
  if (front < 0) {
    clear();
    return -1;
  }
  if (front_slack.critical_index != lowest_index) return -1;
  note_second(ws, front, front_slack.second_index);

  auto live = [&](const PointEntry& e) { return entry_live(ws, e); };
  double best_second = 0.0;
  // The largest second slack found so far of a keeper filed anew at its
  // second point, where its bound is that slack (as in the full look).
  double moved_best = -HUGE_VAL;
  double b_best = 0.0;
  for (int h_best = heaps_.note_tops_largest(points, coverage, live, &b_best);;
       h_best = heaps_.largest_noted(points, &b_best)) {
    if (h_best < 0) return -1;
    if (b_best == moved_best) {
      best_second = b_best;
      break;
    }
    const int c = heaps_.top(h_best).cell;
    const Slack s = cell_slacks(ws, c, lowest_index);
    if (!(s.min_slack == lowest)) {
      drop(c);  // a keeper no more
      heaps_.note_top(h_best, coverage, live);
      continue;
    }
    if (s.critical_index != lowest_index) return -1;
    if (s.second_slack == b_best) {
      best_second = b_best;
      break;
    }
    // The bound is above the second slack, which is exact at its own point.
    add(ws, c, s.second_index);
    heaps_.note_top(h_best, coverage, live);
    heaps_.note_top(s.second_index < 0 ? 0 : s.second_index, coverage, live);
    if (s.second_index >= 0 && s.second_slack > moved_best) moved_best = s.second_slack;
  }

  // The first keeper in scan order with that second slack wins. Keepers
  // often share it by the hundred (cells too improbable to change any sum
  // but the two lowest), so the keepers are first walked in scan order for a
  // while; a keeper of another critical point met on the way leaves the
  // choice to the full look.
  // A keeper that left the free cells (removed or fixed) never comes back
  // within the delta, so it leaves the walk for good; one that is only no
  // candidate for now stays, and does not count.
  // A keeper whose slack at the point of its last second slack is already
  // below the largest second slack is passed over without a full look (and
  // counts for little): its second slack can only be smaller.
  if (front_slack.second_slack == best_second) return front;
  // The members before passed_to_ were all found wanting; those that were
  // candidates are listed (see recheck). A cell that joins below passed_to_
  // lowers it.
  int from = front + 1;
  if (passed_to_ > front + 1) {
    int chosen = -1;
    if (recheck(ws, lowest, lowest_index, best_second, &chosen)) return chosen;
    from = passed_to_;
  } else {
    passed_.clear();
    for (int h = 0; h < points; ++h) passed_prob_[h] = HUGE_VAL;
    pass(front);
  }
  int looked = 1, passed = 0;
  int c = cells_.find_next(from);
  for (; c >= 0 && looked < KEEPER_WALK && passed < KEEPER_PASS; c = cells_.find_next(c + 1)) {
    if (!ws.trimming.candidate[c]) {
      const double v = ws.region[c];
      if (!is_free_value(v)) cells_.reset(c);
      continue;
    }
    const SecondPoint& at = second_of(c);
    if (at.point >= 0 && PointHeaps::bound_of(coverage[at.point], at.prob) < best_second) {  // below()
      ++passed;
      passed_.push_back(c);
      bound_passed(at);
      continue;
    }
    ++looked;
    const Slack s = cell_slacks(ws, c, lowest_index);
    if (!(s.min_slack == lowest)) {
      drop(c);
      continue;
    }
    note_second(ws, c, s.second_index);
    if (!(s.second_slack == best_second)) {
      pass(c);
      continue;
    }
    passed_to_ = c;
    return s.critical_index == lowest_index ? c : -1;
  }
  passed_to_ = c < 0 ? INT_MAX : c;

  // Every keeper whose bound reaches the largest second slack, looked at
  // exactly; the first in scan order among the equals wins.
  int winner = -1;
  bool undecided = false;
  heaps_.visit_reaching(
      points, coverage, [&](double bound) { return bound >= best_second; },
      [&](const PointEntry& e) {
        if (!entry_live(ws, e) || (winner >= 0 && e.cell >= winner) || below(coverage, e.cell, best_second)) return;
        const Slack s = cell_slacks(ws, e.cell, lowest_index);
        if (!(s.min_slack == lowest && s.second_slack == best_second)) return;
        if (s.critical_index != lowest_index) undecided = true;
        winner = e.cell;
      });
  if (undecided) return -1;
  return winner;
}

}  // namespace diffci
