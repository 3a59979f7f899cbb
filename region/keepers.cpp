#include "region/keepers.h"

#include <cassert>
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

// Fibonacci hashing, the top bits of the product: consecutive cell
// numbers land far apart.
inline std::size_t member_hash(int c, int shift) {
  return static_cast<std::size_t>((static_cast<std::uint32_t>(c) * 2654435769u) >> shift);
}

inline double prob_of(const DeltaWorkspace& ws, int h, int c) {
  int x1 = 0, x2 = 0;
  ws.rows.cell(c, &x1, &x2);
  return ws.factors.prob(h, x1, x2);
}

// The least length of the index of members, a power of two.
constexpr std::size_t MEMBER_INDEX_LEAST = 256;

}  // namespace

void Keepers::resize(int cells, int direct_cells) {
  cells_.resize(cells);
  members_.clear();
  if (cells <= direct_cells) {
    member_slot_.assign(cells, -1);
    member_index_.clear();
  } else {
    member_slot_.clear();
    size_index(MEMBER_INDEX_LEAST);
  }
  clear();
}

void Keepers::begin_delta(int points) {
  // Every walk over the heaps is bounded by the delta's points, so heaps
  // left over from a delta of more points are only empty.
  if (points > heap_points_) {
    heaps_.resize(points);
    point_filed_.assign(points, 0);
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
  pending_.clear();
  forget_members();
  // No cell joined since the set was last emptied: it is empty still.
  if (first_member_ != INT_MAX) cells_.clear();
  first_member_ = INT_MAX;
  if (!filed_points_.empty()) heaps_.clear();
  for (int h : filed_points_) point_filed_[h] = 0;
  filed_points_.clear();
  tops_noted_ = false;
}

void Keepers::start(double lowest, int lowest_index) {
  clear();
  active_ = true;
  lowest_ = lowest;
  index_ = lowest_index;
}

inline const Keepers::Member* Keepers::find(int c) const {
  if (!member_slot_.empty()) {
    // A cell's slot is its record while that record names the cell; a
    // negative slot is far above the size as unsigned.
    const std::size_t m = static_cast<std::size_t>(member_slot_[c]);
    return m < members_.size() && members_[m].cell == c ? &members_[m] : nullptr;
  }
  const std::size_t mask = member_index_.size() - 1;
  for (std::size_t i = member_hash(c, index_shift_);; i = (i + 1) & mask) {
    const int m = member_index_[i];
    if (m < 0) return nullptr;
    if (members_[m].cell == c) return &members_[m];
  }
}

inline Keepers::Member* Keepers::find(int c) {
  return const_cast<Member*>(static_cast<const Keepers*>(this)->find(c));
}

// Every cell filed since the set started has a record: each entry in the
// heaps, each member of cells_ once the pending keepers are filed.
inline const Keepers::Member& Keepers::member(int c) const {
  const Member* m = find(c);
  assert(m != nullptr);
  return *m;
}

inline Keepers::Member& Keepers::member(int c) {
  Member* m = find(c);
  assert(m != nullptr);
  return *m;
}

Keepers::Member& Keepers::find_or_add(int c) {
  if (!member_slot_.empty()) {
    int& slot = member_slot_[c];
    const std::size_t m = static_cast<std::size_t>(slot);
    if (m < members_.size() && members_[m].cell == c) return members_[m];
    slot = static_cast<int>(members_.size());
    members_.push_back(Member{0.0, -1, c, 0, -1});
    return members_.back();
  }
  const std::size_t mask = member_index_.size() - 1;
  std::size_t i = member_hash(c, index_shift_);
  for (;; i = (i + 1) & mask) {
    const int m = member_index_[i];
    if (m < 0) break;
    if (members_[m].cell == c) return members_[m];
  }
  member_index_[i] = static_cast<int>(members_.size());
  members_.push_back(Member{0.0, -1, c, 0, static_cast<int>(i)});
  // At most half full, so that a search ends soon.
  if (2 * members_.size() > member_index_.size()) grow_index();
  return members_.back();
}

void Keepers::size_index(std::size_t size) {
  member_index_.assign(size, -1);
  index_shift_ = 32;
  for (std::size_t s = size; s > 1; s /= 2) --index_shift_;
}

void Keepers::grow_index() {
  size_index(2 * member_index_.size());
  const std::size_t mask = member_index_.size() - 1;
  for (std::size_t m = 0; m < members_.size(); ++m) {
    std::size_t i = member_hash(members_[m].cell, index_shift_);
    while (member_index_[i] >= 0) i = (i + 1) & mask;
    member_index_[i] = static_cast<int>(m);
    members_[m].pos = static_cast<int>(i);
  }
}

void Keepers::forget_members() {
  if (!member_slot_.empty()) {
    members_.clear();
    return;
  }
  // An index grown for a set of many members is not kept for the small
  // sets that follow: spread over it, they would miss the cache again.
  if (member_index_.size() > 4 * MEMBER_INDEX_LEAST && 16 * members_.size() < member_index_.size()) {
    size_index(MEMBER_INDEX_LEAST);
  } else {
    for (const Member& m : members_) member_index_[m.pos] = -1;
  }
  members_.clear();
}

bool Keepers::entry_live(const DeltaWorkspace& ws, const PointEntry& e) const {
  // Every entry is that of a member filed since the set started.
  return ws.trimming.candidate[e.cell] && member(e.cell).generation == e.generation;
}

// One probability serves both: the entry's key and the second point's.
inline double Keepers::filing_prob(const DeltaWorkspace& ws, int c, int second_index) {
  return prob_of(ws, second_index < 0 ? 0 : second_index, c);
}

void Keepers::file(int c, int second_index, double prob) {
  const int h = second_index < 0 ? 0 : second_index;
  Member& m = find_or_add(c);
  ++m.generation;
  heaps_.push(h, PointEntry{prob, c, m.generation});
  if (!point_filed_[h]) {
    point_filed_[h] = 1;
    filed_points_.push_back(h);
  }
  m.prob = second_index < 0 ? 0.0 : prob;
  m.point = second_index;
}

// Filing later rather than at once changes no answer: an entry's key is a
// probability, which the coverage does not change, and each entry is told
// live or dead as it is read. A cell added twice is filed twice, in turn,
// as it would have been.
void Keepers::file_pending(const DeltaWorkspace& ws) {
  for (const Pending& p : pending_) file(p.cell, p.second_index, filing_prob(ws, p.cell, p.second_index));
  pending_.clear();
}

void Keepers::drop(int c) {
  ++member(c).generation;
  cells_.reset(c);
}

// A member's second slack is at most its slack at any point but L, and so at
// its last second point: coverage only falls, and the rounded difference
// falls with it.
bool Keepers::below(const double* coverage, int c, double second) const {
  const Member& at = member(c);
  return at.point >= 0 && PointHeaps::bound_of(coverage[at.point], at.prob) < second;
}

void Keepers::note_second(const DeltaWorkspace& ws, int c, int h) {
  Member& at = member(c);
  at.prob = h < 0 ? 0.0 : prob_of(ws, h, c);
  at.point = h;
}

// Puts a member found wanting into the walk's prefix.
inline void Keepers::pass(int c) {
  passed_.push_back(c);
  bound_passed(member(c));
}

inline void Keepers::bound_passed(const Member& at) {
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
    const Member& at = member(c);
    if (!ws.trimming.candidate[c]) {
      const double v = ws.region[c];
      if (!is_free_value(v)) {
        cells_.reset(c);
        continue;
      }
    } else {
      const int h = at.point;
      if (h < 0 || (suspect_[h] && !(PointHeaps::bound_of(coverage[h], at.prob) < best_second))) {
        const Slack s = cell_slacks(ws, c, lowest_index);
        if (!(s.min_slack == lowest)) {
          drop(c);
          continue;
        }
        note_second(ws, c, s.second_index);
        if (s.second_slack == best_second) {
          passed_.resize(kept);
          passed_to_ = c;
          *chosen = s.critical_index == lowest_index ? c : -1;
          return true;
        }
      }
    }
    passed_[kept++] = c;
    bound_passed(at);
  }
  passed_.resize(kept);
  return false;
}

void Keepers::add(int c, int second_index) {
  pending_.push_back(Pending{c, second_index});
  join(c);
}

void Keepers::join(int c) {
  cells_.set(c);
  if (c < first_member_) first_member_ = c;
  if (c < passed_to_) {
    passed_to_ = c;
    while (!passed_.empty() && passed_.back() >= c) passed_.pop_back();
  }
}

// The heaps of the points where nothing was filed since the set started are
// empty, and were noted so at the set's first look: noting them again
// notes the same. Only the others are noted after that first look.
template <class Live>
int Keepers::note_tops_largest(const double* coverage, int points, Live live, double* bound) {
  if (!tops_noted_) {
    tops_noted_ = true;
    return heaps_.note_tops_largest(points, coverage, live, bound);
  }
  for (int h : filed_points_) heaps_.note_top(h, coverage, live);
  return heaps_.largest_noted(points, bound);
}

// The first keeper in scan order fixes the critical point; when that is the
// point of the lowest sum (where every keeper's slack equals the lowest sum),
// the winner is the keeper with the largest second slack there, the first in
// scan order among equals.
int Keepers::choose(const DeltaWorkspace& ws, double lowest, int lowest_index) {
  file_pending(ws);
  const double* coverage = ws.coverage.data();
  const int points = ws.nuisance_count + 1;
  // A keeper whose smallest slack fell below the lowest sum is one no more;
  // where its bound at its last second point is below, so is its smallest
  // slack, with no look at its other points.
  int front = cells_.find_next(first_member_);
  Slack front_slack{};
  while (front >= 0) {
    if (ws.trimming.candidate[front] && !below(coverage, front, lowest)) {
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
  first_member_ = front;
  if (front_slack.critical_index != lowest_index) return -1;
  note_second(ws, front, front_slack.second_index);

  auto live = [&](const PointEntry& e) { return entry_live(ws, e); };
  double best_second = 0.0;
  // The largest second slack found so far of a keeper filed anew at its
  // second point, where its bound is that slack (as in the full look).
  double moved_best = -HUGE_VAL;
  double b_best = 0.0;
  for (int h_best = note_tops_largest(coverage, points, live, &b_best);;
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
    join(c);
    file(c, s.second_index, filing_prob(ws, c, s.second_index));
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
    const Member& at = member(c);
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
