#include "region/trimming.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <vector>

#include "region/endgame.h"
#include "region/grid.h"
#include "region/slack.h"
#include "region/workspace.h"

// The pass's look for the cell to remove and the re-fix are kept out of the
// pass loop: inlined, they share the loop's registers and the code of each
// grows.
#if defined(__GNUC__) || defined(__clang__)
#define DIFFCI_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define DIFFCI_NOINLINE __declspec(noinline)
#else
#define DIFFCI_NOINLINE
#endif

namespace diffci {

namespace {

using CandidateEntry = PointEntry;

// The trimming of one delta, kept incrementally instead of rescanning the
// lattice in every pass. Three facts make that exact:
// - a candidate's smallest slack is at most its slack at any one nuisance
//   point g, coverage[g] - prob (and at most 1.0, where the running minimum
//   starts); among the candidates kept at g these bounds fall as the
//   probability rises, whatever the coverage, so each heap of g stays in
//   order while coverage changes, and the bound is exact for a candidate
//   whose smallest slack lies at g;
// - the re-fix test of a cell at j, prob > coverage[j] - level, can only turn
//   true as coverage falls, so the cells it fixes next are the most probable
//   free cells at each j;
// - whether a cell is a corner cell, or protected, changes only when one of
//   its four neighbours, or its mirror, enters or leaves the region.
// The candidates that keep the lowest sum are held apart (region/keepers.h),
// so that most passes need no full look at the heaps. No choice depends on
// the order in which cells are fixed, queued or filed: each is a largest
// value, or the first in scan order among equals.
class Trimmer : public EndgameLattice {
 public:
  explicit Trimmer(DeltaWorkspace* ws)
      : ws_(*ws),
        nc_(ws->nuisance_count),
        size_ratio_(static_cast<double>(ws->n1) / static_cast<double>(ws->n2)),
        region_(ws->region.data()),
        rows_(ws->rows),
        prefetch_(ws->cells > PREFETCH_CELLS),
        dirty_mark_(ws->trimming.dirty_mark.data()),
        dirty_(ws->trimming.dirty.get()),
        fixing_(ws->trimming.fixing.get()) {}

  void run();

  // The endgame's view of the region.
  double value(int x1, int x2) const override { return region_[x1 * ws_.width + x2]; }
  void write(int x1, int x2, double v) override {
    const int c = x1 * ws_.width + x2;
    bool seen = false;
    for (const Touch& t : touched_) seen = seen || t.cell == c;
    if (!seen) touched_.push_back(Touch{c, region_[c]});
    set_value(c, x1, x2, v);
  }
  double prob(int j, int x1, int x2) const override { return ws_.factors.prob(j, x1, x2); }
  void visit_free(const std::function<bool(int, int)>& visit) const override {
    for (int c = ws_.trimming.free_cells.find_next(0); c >= 0; c = ws_.trimming.free_cells.find_next(c + 1))
      if (!visit(ws_.row_of[c], ws_.col_of[c])) return;
  }

 private:
  struct Touch {
    int cell;
    double before;
  };

  bool inside(int c) const { return region_[c] != 0.0; }

  // The queue has room for every cell: a cell is queued once until the
  // queue is emptied.
  void mark_dirty(int c) {
    if (dirty_mark_[c] == DirtyMark::QUEUED) return;
    dirty_mark_[c] = DirtyMark::QUEUED;
    dirty_[dirty_count_++] = c;
  }

  // Only a free cell can turn into a candidate. A cell that is not free
  // never becomes free again within the delta (the trimming writes only 0.0
  // and FIXED_MARK), and one still marked a candidate was queued when it
  // left the free cells (or was unmarked by fix()), so it needs no queueing.
  void mark_dirty_if_free(int c) {
    if (is_free_value(region_[c])) mark_dirty(c);
  }
  // Writes v into cell c = (x1, x2) and queues what the change may touch.
  void set_value(int c, int x1, int x2, double v);
  void unlink_free(int c);
  void fix(int c);
  void fix_all(const int* cells, int count);
  void subtract(int c);
  bool is_candidate_now(int c) const;
  bool is_free_corner(int c, int x1, int x2) const;
  bool is_free_corner_across(int c, int x1, int x2) const;
  // The slacks of cell c (see smallest_slacks), with the factors of its
  // row and column in *f1 and *f2.
  Slack slack_of(int c, int except, const double** f1, const double** f2) const;
  // Every change of a cell's candidate mark moves its generation on (and a
  // new candidate is filed with the new one), so an entry of the current
  // generation is that of a candidate.
  bool valid(const CandidateEntry& e) const {
    const bool live = ws_.trimming.generation[e.cell] == e.generation;
    assert(!live || ws_.trimming.candidate[e.cell]);
    return live;
  }
  void keep_at(int c, int g, double prob);
  void update_candidates();
  void file_candidate(int c);
  void file_first_candidate(int c, int x1, int x2, int g);
  DIFFCI_NOINLINE bool single_cell_step();
  void remove_best(int c);
  bool has_peaks(int j) const;
  void rebuild_fix_index(int j, double fix_threshold);
  void refix();
  bool endgame();

  DeltaWorkspace& ws_;
  const int nc_;
  const double size_ratio_;
  // The workspace's cell tables, none of which is resized while the
  // trimming runs. Held apart so that a write to another table does not
  // make the compiler read their places in the workspace again.
  double* const region_;
  // Rows and columns of the cells the passes look at come by
  // multiplication, not from the workspace's tables (the workspace's
  // divider, held here beside the other values of the passes).
  const RowDivider rows_;
  // Lattices of more cells than this have cell tables that leave the nearer
  // caches (a million bytes of generations): there the look asks for the
  // generations it will read ahead of time. A prefetch reads nothing that
  // decides.
  static constexpr int PREFETCH_CELLS = 1 << 18;
  const bool prefetch_;
  void prefetch_generation(int c) const {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(&ws_.trimming.generation[c]);
#else
    static_cast<void>(c);
#endif
  }
  void cell_at(int c, int* x1, int* x2) const {
    rows_.cell(c, x1, x2);
    assert(*x1 == ws_.row_of[c] && *x2 == ws_.col_of[c]);
  }
  DirtyMark* const dirty_mark_;
  int* const dirty_;
  int dirty_count_ = 0;
  int live_free_ = 0;
  // Per point, whether its re-fix goes by runs (see region/fix_runs.h),
  // and then the runs' reach, else HUGE_VAL: a threshold at or above the
  // reach fixes nothing.
  std::vector<std::uint8_t> by_runs_;
  std::vector<double> fix_reach_;
  int* const fixing_;  // the cells refix() fixes at one point
  std::vector<Touch> touched_;
  struct Tie {
    int cell;
    int critical_index;
    double other_slack;  // over every point but the critical one
    int second_index;    // that of the second slack over every point but the one of the lowest sum
    bool complete;       // whether the two above are found
  };
  std::vector<Tie> ties_;
  // A cell whose slacks the full look of this pass found, with its smallest
  // slack and that slack's first point.
  struct Looked {
    int cell;
    int critical_index;
    double min_slack;
  };
};

inline void Trimmer::set_value(int c, int x1, int x2, double v) {
  assert(x1 == ws_.row_of[c] && x2 == ws_.col_of[c]);
  const double old = region_[c];
  if (old == v) return;
  region_[c] = v;
  ++ws_.trimming.changes;
  if (is_free_value(old)) {
    unlink_free(c);
    mark_dirty(c);
  }
  if ((old != 0.0) != (v != 0.0)) {
    const int width = ws_.width;
    const int mirror = ws_.cells - 1 - c;  // (n1 - x1, n2 - x2)
    const bool up = x1 > 0, down = x1 < ws_.n1, left = x2 > 0, right = x2 < ws_.n2;
    if (left) mark_dirty_if_free(c - 1);
    if (up) mark_dirty_if_free(c - width);
    if (right) mark_dirty_if_free(c + 1);
    if (down) mark_dirty_if_free(c + width);
    mark_dirty_if_free(mirror);
  }
}

void Trimmer::unlink_free(int c) {
  ws_.trimming.free_cells.reset(c);
  --live_free_;
}

// set_value(c, FIXED_MARK) for a free cell c, without the dirty queue: a
// fixed cell is never free again within the delta, so it is no candidate
// from now on, and as it stays in the region no neighbour's corner test and
// no mirror's protection changes.
inline void Trimmer::fix(int c) {
  ws_.region[c] = FIXED_MARK;
  ++ws_.trimming.changes;
  unlink_free(c);
  if (ws_.trimming.candidate[c]) {
    ws_.trimming.candidate[c] = 0;
    ++ws_.trimming.generation[c];
  }
}

// fix(c) for each of distinct free cells, in one sweep: the tables are
// read once, not again after every write of a mark.
void Trimmer::fix_all(const int* cells, int count) {
  double* region = region_;
  std::uint8_t* candidate = ws_.trimming.candidate.data();
  std::uint32_t* generation = ws_.trimming.generation.data();
  for (int i = 0; i < count; ++i) {
    const int c = cells[i];
    assert(is_free_value(region[c]));
    region[c] = FIXED_MARK;
    if (candidate[c]) {
      candidate[c] = 0;
      ++generation[c];
    }
  }
  ws_.trimming.changes += static_cast<std::uint64_t>(count);
  live_free_ -= count;
  for (int i = 0; i < count; ++i) ws_.trimming.free_cells.reset(cells[i]);
}

void Trimmer::subtract(int c) {
  const int x1 = ws_.row_of[c], x2 = ws_.col_of[c];
  subtract_cell(ws_.coverage.data(), ws_.factors.arm1(x1), ws_.factors.arm2(x2), nc_ + 1);
}

bool Trimmer::is_candidate_now(int c) const {
  if (!is_free_value(region_[c])) return false;
  int x1 = 0, x2 = 0;
  cell_at(c, &x1, &x2);
  return is_free_corner(c, x1, x2);
}

// Whether free cell c = (x1, x2) is a corner cell that is not protected.
inline bool Trimmer::is_free_corner(int c, int x1, int x2) const {
  // The neighbours in the row first: they share the cell's cache line more
  // often than those in the column.
  const bool along_x2 = x2 == 0 || x2 == ws_.n2 || !inside(c - 1) || !inside(c + 1);
  return along_x2 && is_free_corner_across(c, x1, x2);
}

// The rest of is_free_corner for a cell with a row neighbour outside.
inline bool Trimmer::is_free_corner_across(int c, int x1, int x2) const {
  const bool along_x1 = x1 == 0 || x1 == ws_.n1 || !inside(c - ws_.width) || !inside(c + ws_.width);
  if (!along_x1) return false;
  // With n2 = 0 the ratio is not finite and the strict test fails.
  const bool protected_cell =
      static_cast<double>(x2) * size_ratio_ > static_cast<double>(x1) && inside(ws_.cells - 1 - c);
  return !protected_cell;
}

Slack Trimmer::slack_of(int c, int except, const double** f1, const double** f2) const {
  int x1 = 0, x2 = 0;
  cell_at(c, &x1, &x2);
  *f1 = ws_.factors.arm1(x1);
  *f2 = ws_.factors.arm2(x2);
  return smallest_slacks(ws_.coverage.data(), *f1, *f2, nc_ + 1, except);
}

// Files candidate c under nuisance point g, with a new generation so that
// any older entry of it is dropped. Its probability there, f1[g] * f2[g]
// from the factors of its row and column, is the rounded product that
// ws_.factors.prob gives.
inline void Trimmer::keep_at(int c, int g, double prob) {
  const std::uint32_t generation = ++ws_.trimming.generation[c];
  ws_.trimming.candidates.push(g, CandidateEntry{prob, c, generation});
}

void Trimmer::update_candidates() {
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
void Trimmer::file_candidate(int c) {
  ws_.trimming.candidate[c] = 1;
  Keepers& keepers = ws_.trimming.keepers;
  const double* f1 = nullptr;
  const double* f2 = nullptr;
  const Slack s = slack_of(c, keepers.except_index(), &f1, &f2);
  const int g = s.critical_index < 0 ? 0 : s.critical_index;
  keep_at(c, g, f1[g] * f2[g]);
  if (keepers.active() && s.min_slack == keepers.lowest()) keepers.add(ws_, c, s.second_index);
}

// Files candidate c = (x1, x2) under point g without a look at its slacks,
// for the first candidates of a delta, while no keeper is held. Any point
// serves: the bound there is at least the smallest slack, which is a
// minimum from 1.0 over the very same rounded differences, so the look
// still finds every candidate's smallest slack, and moves a candidate whose
// bound is above it, as it moves any entry whose bound has become loose. No
// choice depends on where a candidate is filed. Many of the first
// candidates are fixed or leave the corners before the look reaches them,
// and then their slacks are never needed.
inline void Trimmer::file_first_candidate(int c, int x1, int x2, int g) {
  assert(!ws_.trimming.keepers.active());
  ws_.trimming.candidate[c] = 1;
  keep_at(c, g, ws_.factors.arm1(x1)[g] * ws_.factors.arm2(x2)[g]);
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
  ws_.trimming.candidates.visit_reaching(
      nc_ + 1, ws_.coverage.data(), [&](double bound) { return lowest - bound <= best_drop; },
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
          const Slack s = smallest_slacks_and_other(ws_.coverage.data(), ws_.factors.arm1(x1), ws_.factors.arm2(x2),
                                                    nc_ + 1, lowest_index, &t.other_slack);
          min_slack = s.min_slack;
          t.critical_index = s.critical_index;
          t.second_index = s.second_index;
          t.complete = true;
        }
        if (lowest - min_slack == best_drop) ties_.push_back(t);
      },
      [this](const CandidateEntry& e) {
        if (prefetch_) prefetch_generation(e.cell);
      });
  if (keeping) {
    keepers.start(lowest, lowest_index);
    for (const Tie& t : ties_) keepers.add(ws_, t.cell, t.second_index);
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

void Trimmer::remove_best(int c) {
  const int n1 = ws_.n1, n2 = ws_.n2;
  int x1 = 0, x2 = 0;
  cell_at(c, &x1, &x2);
  const int q = (n1 - x2) * ws_.width + (n2 - x1);  // the partner cell when n1 == n2
  if (n1 == n2 && x1 + x2 != n1 && inside(q)) {
    const int q1 = n1 - x2, q2 = n2 - x1;
    // prob(j, x1, x2) is arm1(x1)[j] * arm2(x2)[j], the same rounded product;
    // the region's writes do not read the coverage.
    if (subtract_cells_if_stay(ws_.coverage.data(), ws_.factors.arm1(x1), ws_.factors.arm2(x2),
                               ws_.factors.arm1(q1), ws_.factors.arm2(q2), nc_ + 1, ws_.level)) {
      set_value(c, x1, x2, 0.0);
      set_value(q, q1, q2, 0.0);
    } else {
      set_value(c, x1, x2, FIXED_MARK);
      set_value(q, q1, q2, FIXED_MARK);
    }
    return;
  }
  set_value(c, x1, x2, 0.0);
  subtract(c);
}

// The index of nuisance point j holds the free cells whose probability there
// exceeds its cutoff; every other free cell lies at or below it, and cannot
// be fixed while the threshold stays at or above the cutoff. When the
// threshold falls below, the index is rebuilt with a cutoff far below the
// new threshold, so that it stays small and is rebuilt only a few times.
double fix_cutoff_for(double fix_threshold) { return fix_threshold > 0.0 ? fix_threshold / 8.0 : -1.0; }

void Trimmer::rebuild_fix_index(int j, double fix_threshold) {
  FixBuckets& index = ws_.trimming.fix_index[j];
  index.start(fix_cutoff_for(fix_threshold));
  std::vector<int>& rows = ws_.rows_scratch;
  std::vector<int>& cols = ws_.cols_scratch;
  ws_.factors.lines_above(j, index.cutoff(), &rows, &cols);
  const double cutoff = index.cutoff();
  const int peak = ws_.factors.peak2[j];
  if (peak >= 0 && std::isfinite(ws_.factors.top1[j]) && std::isfinite(ws_.factors.top2[j])) {
    // The second factors rise to the peak column and fall from it, and a
    // rounded product with a fixed first factor rises and falls with them:
    // the cells of a row above the cutoff form an interval about the peak.
    // From the column of the row's span nearest to the peak the products
    // fall both ways, so each end is found by halving, and the free cells
    // between are read off the free set.
    for (int x1 : rows) {
      const int lo = ws_.row_lo[x1], hi = ws_.row_hi[x1];
      if (lo > hi) continue;
      const double f = ws_.factors.arm1(x1)[j];
      auto above = [&](int x2) { return f * ws_.factors.arm2(x2)[j] > cutoff; };
      const int start = peak < lo ? lo : peak > hi ? hi : peak;
      if (!above(start)) continue;
      int a = lo, b = start;  // the first column above lies in [a, b]
      while (a < b) {
        const int m = a + (b - a) / 2;
        if (above(m)) b = m;
        else a = m + 1;
      }
      int l = start, r = hi;  // the last column above lies in [l, r]
      while (l < r) {
        const int m = l + (r - l + 1) / 2;
        if (above(m)) l = m;
        else r = m - 1;
      }
      const int row = x1 * ws_.width;
      for (int c = ws_.trimming.free_cells.find_next(row + a); c >= 0 && c <= row + l; c = ws_.trimming.free_cells.find_next(c + 1))
        index.add(f * ws_.factors.arm2(c - row)[j], c);
    }
  } else if (static_cast<long>(rows.size()) * static_cast<long>(cols.size()) < live_free_) {
    // The free cells of the rows and columns that can reach the cutoff, in
    // scan order; where those are more cells than are free, the free cells.
    for (int x1 : rows) {
      const int lo = ws_.row_lo[x1], hi = ws_.row_hi[x1];
      for (int x2 : cols) {
        if (x2 < lo) continue;
        if (x2 > hi) break;
        const int c = x1 * ws_.width + x2;
        if (!is_free_value(ws_.region[c])) continue;
        const double p = ws_.factors.prob(j, x1, x2);
        if (p > index.cutoff()) index.add(p, c);
      }
    }
  } else {
    for (int c = ws_.trimming.free_cells.find_next(0); c >= 0; c = ws_.trimming.free_cells.find_next(c + 1)) {
      const double p = ws_.factors.prob(j, ws_.row_of[c], ws_.col_of[c]);
      if (p > index.cutoff()) index.add(p, c);
    }
  }
  index.finish();
}

// Whether the factors of point j rise to a peak and fall from it, as the
// ordered growth found them.
bool Trimmer::has_peaks(int j) const {
  const PointFactors& f = ws_.factors;
  return f.peak1[j] >= 0 && f.peak2[j] >= 0 && std::isfinite(f.top1[j]) && std::isfinite(f.top2[j]);
}

// Both forms fix exactly the free cells whose probability at j is above the
// threshold; only the order differs, and nothing depends on it. The runs
// hand their cells out first and the cells are fixed after: no run meets a
// cell handed out again, and a fix changes no coverage and no reach. The
// points are few, so each is tested in turn against its reach.
DIFFCI_NOINLINE void Trimmer::refix() {
  const double* coverage = ws_.coverage.data();
  const double* reach = fix_reach_.data();
  const double level = ws_.level;
  const int points = nc_ + 1;
  for (int j = 0; j < points; ++j) {
    const double fix_threshold = coverage[j] - level;
    if (!(fix_threshold < reach[j])) continue;
    if (by_runs_[j]) {
      FixRuns& runs = ws_.trimming.fix_runs[j];
      fix_all(fixing_, runs.take_above(fix_threshold, ws_.trimming.free_cells, fixing_));
      fix_reach_[j] = runs.reach();
      continue;
    }
    if (fix_threshold < ws_.trimming.fix_index[j].cutoff()) rebuild_fix_index(j, fix_threshold);
    ws_.trimming.fix_index[j].take_above(fix_threshold, [this](int c) {
      if (is_free_value(ws_.region[c])) fix(c);
    });
  }
}

// Runs the endgame step, which acts on ENDGAME_CELLS or fewer free cells
// only; returns whether it changed the region.
bool Trimmer::endgame() {
  touched_.clear();
  endgame_step(*this, ws_.coverage.data(), nc_, ws_.level, &ws_.trimming.endgame, &ws_.free_count);
  if (touched_.empty()) return false;
  // The endgame decides on the coverage it was given but does not lower it.
  // Its slots can miss a free cell that a later pass removes against that
  // coverage, so every cell it took out leaves the sums here, in scan order;
  // otherwise the region could end below the level at some nuisance point.
  std::sort(touched_.begin(), touched_.end(),
            [](const Touch& a, const Touch& b) { return a.cell < b.cell; });
  bool changed = false;
  for (const Touch& t : touched_) {
    const double now = ws_.region[t.cell];
    changed = changed || now != t.before;
    if (t.before != 0.0 && now == 0.0) subtract(t.cell);
  }
  return changed;
}

void Trimmer::run() {
  ws_.trimming.candidates.clear();
  ws_.trimming.keepers.begin_delta(nc_ + 1);
  live_free_ = 0;
  ws_.trimming.free_cells.clear();
  // The free cells and the first candidates, straight from the prepared
  // region, row by row over the spans: a cell that a later change makes a
  // candidate, or one no more, is queued by that change. The scan writes no
  // cell, and its row tests are those of is_free_corner.
  const int n2 = ws_.n2;
  int free_count = 0;
  // The first candidates are filed under the point of the lowest sum, where
  // the cells too improbable to change a sum much have their smallest slack.
  int first_index = -1;
  lowest_sum(ws_.coverage.data(), nc_ + 1, &first_index);
  if (first_index < 0) first_index = 0;
  for (int x1 = 0; x1 <= ws_.n1; ++x1) {
    const int row = x1 * ws_.width;
    const int lo = ws_.row_lo[x1], hi = ws_.row_hi[x1];
    const double* r = region_ + row;
    for (int x2 = lo; x2 <= hi; ++x2) {
      if (!is_free_value(r[x2])) continue;
      const int c = row + x2;
      ws_.trimming.free_cells.set(c);
      ++free_count;
      const bool along_x2 = x2 == 0 || x2 == n2 || r[x2 - 1] == 0.0 || r[x2 + 1] == 0.0;
      if (along_x2 && is_free_corner_across(c, x1, x2)) file_first_candidate(c, x1, x2, first_index);
    }
  }
  live_free_ = free_count;
  ws_.free_count = live_free_;
  by_runs_.assign(nc_ + 1, 0);
  fix_reach_.assign(nc_ + 1, HUGE_VAL);
  for (int j = 0; j <= nc_; ++j) {
    if (has_peaks(j)) {
      const PointFactors& f = ws_.factors;
      by_runs_[j] = 1;
      ws_.trimming.fix_runs[j].start(FixRuns::Layout{&f.factor1[j], &f.factor2[j], f.planes, ws_.n1, f.peak1[j],
                                                      f.peak2[j], f.top2[j], ws_.row_lo.data(), ws_.row_hi.data(),
                                                      ws_.width});
      fix_reach_[j] = ws_.trimming.fix_runs[j].reach();
    } else {
      rebuild_fix_index(j, ws_.coverage[j] - ws_.level);
    }
  }

  while (ws_.free_count > 0) {
    const std::uint64_t changes_before = ws_.trimming.changes;
    // With more free cells the endgame step does nothing, and its state
    // stays as it is.
    const bool in_endgame = ws_.free_count <= ENDGAME_CELLS;
    EndgameState endgame_before;
    bool endgame_changed = false;
    if (in_endgame) {
      endgame_before = ws_.trimming.endgame;
      endgame_changed = endgame();
    }
    const std::uint64_t endgame_writes = ws_.trimming.changes - changes_before;
    if (ws_.free_count > 0) single_cell_step();
    refix();
    ws_.free_count = live_free_;

    // A pass that ends where it began would be repeated for ever: no free
    // cell is a candidate and nothing can be fixed. The remaining free cells
    // are then fixed, which removes nothing and so keeps every coverage sum.
    // Only the endgame can write a cell twice in a pass and so leave it as it
    // was; every other write changes the region for good.
    const bool region_changed = endgame_changed || ws_.trimming.changes - changes_before > endgame_writes;
    const EndgameState& e = ws_.trimming.endgame;
    bool same = !region_changed;
    if (same && in_endgame) {
      same = e.five_deferred == endgame_before.five_deferred && e.four_deferred == endgame_before.four_deferred &&
             e.pairs_tried == endgame_before.pairs_tried;
      for (int s = 1; s <= 5 && same; ++s) same = e.slot[s] == endgame_before.slot[s];
    }
    if (same) {
      for (int c = ws_.trimming.free_cells.find_next(0); c >= 0; c = ws_.trimming.free_cells.find_next(c + 1)) fix(c);
      ws_.free_count = live_free_;
    }
  }
  // Leave the scratch marks clean for the next delta. A cell still marked a
  // candidate is no longer free, and every way out of the free cells but
  // fix() (which clears the mark) queues the cell: the queue holds them all.
  for (int k = 0; k < dirty_count_; ++k) {
    const int c = dirty_[k];
    dirty_mark_[c] = DirtyMark::CLEAR;
    ws_.trimming.candidate[c] = 0;
  }
  dirty_count_ = 0;
#ifndef NDEBUG
  for (int x1 = 0; x1 <= ws_.n1; ++x1)
    for (int x2 = ws_.row_lo[x1]; x2 <= ws_.row_hi[x1]; ++x2) assert(!ws_.trimming.candidate[x1 * ws_.width + x2]);
#endif
}

}  // namespace

void trim_region(DeltaWorkspace* ws) {
  Trimmer trimmer(ws);
  trimmer.run();
}

}  // namespace diffci
