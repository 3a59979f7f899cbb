#ifndef REGION_TRIMMER_H_
#define REGION_TRIMMER_H_

// The trimming's state and its small inline steps, shared by the units of
// the trimming: the pass and its loop (trimming.cpp), the look for the cell
// to remove (trimming_look.cpp) and the re-fix (trimming_refix.cpp).

#include <cassert>
#include <cstdint>
#include <functional>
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
    for (int c = ws_.trimming.free_cells.find_next(0); c >= 0; c = ws_.trimming.free_cells.find_next(c + 1)) {
      int x1 = 0, x2 = 0;
      cell_at(c, &x1, &x2);
      if (!visit(x1, x2)) return;
    }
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
  // Takes cell (x1, x2) out of every coverage sum.
  void subtract(int x1, int x2);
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

inline void Trimmer::unlink_free(int c) {
  ws_.trimming.free_cells.reset(c);
  --live_free_;
}

// set_value(c, FIXED_MARK) for a free cell c, without the dirty queue: a
// fixed cell is never free again within the delta, so it is no candidate
// from now on, and as it stays in the region no neighbour's corner test and
// no mirror's protection changes.
inline void Trimmer::fix(int c) {
  region_[c] = FIXED_MARK;
  ++ws_.trimming.changes;
  unlink_free(c);
  if (ws_.trimming.candidate[c]) {
    ws_.trimming.candidate[c] = 0;
    ++ws_.trimming.generation[c];
  }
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

inline Slack Trimmer::slack_of(int c, int except, const double** f1, const double** f2) const {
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

}  // namespace diffci

#endif  // REGION_TRIMMER_H_
