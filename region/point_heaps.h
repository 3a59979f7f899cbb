#ifndef REGION_POINT_HEAPS_H_
#define REGION_POINT_HEAPS_H_

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "region/bit_scan.h"
#include "region/grid.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define DIFFCI_HEAP_SSE2 1
#endif

namespace diffci {

// Cells filed under nuisance points, one heap per point g, each keyed by the
// cell's probability at g with the smallest on top. coverage[g] minus that
// probability (capped at 1.0) bounds from above every slack that includes g,
// and the bounds fall down each heap whatever the coverage is: the heaps
// stay in order while the coverage changes. An entry is live while its
// generation is the cell's current one; older entries are dropped lazily.
struct PointEntry {
  double prob;
  int cell;
  std::uint32_t generation;
};

class PointHeaps {
 public:
  // Heaps for the points 0..points - 1; resizing keeps no entry.
  void resize(int points) {
    heap_.assign(points, {});
    const int blocks = (points + LANES - 1) / LANES;
    top_bound_.assign(static_cast<std::size_t>(blocks) * LANES, -HUGE_VAL);
    block_bound_.assign(blocks < FEW_BLOCKS ? FEW_BLOCKS : blocks, -HUGE_VAL);
    top_prob_.assign(points, HUGE_VAL);
  }

  void clear() {
    for (std::vector<PointEntry>& heap : heap_) heap.clear();
    std::fill(top_prob_.begin(), top_prob_.end(), HUGE_VAL);
  }

  // As std::push_heap places it, without reading back the new entry.
  void push(int g, const PointEntry& e) {
    std::vector<PointEntry>& heap = heap_[g];
    std::size_t hole = heap.size();
    heap.emplace_back();
    while (hole > 0) {
      const std::size_t parent = (hole - 1) / 2;
      if (!Order()(heap[parent], e)) break;
      heap[hole] = heap[parent];
      hole = parent;
    }
    heap[hole] = e;
    if (hole == 0) top_prob_[g] = e.prob;
  }

  // Pops the top of heap g, which must hold one. The hole left at the top
  // goes down to a leaf, taking at each level the child of smaller
  // probability (chosen without a branch: the choice is as often one way as
  // the other), and the last entry goes up from there. Among entries of equal
  // probability the order is left open, as in any heap.
  void pop(int g) {
    std::vector<PointEntry>& heap = heap_[g];
    const std::size_t n = heap.size() - 1;  // entries once the top is gone
    PointEntry* const h = heap.data();
    const PointEntry last = h[n];
    std::size_t hole = 0;
    for (std::size_t child = 1; child < n; child = 2 * hole + 1) {
      if (child + 1 < n) child += h[child + 1].prob < h[child].prob ? 1 : 0;
      h[hole] = h[child];
      hole = child;
    }
    while (hole > 0) {
      const std::size_t parent = (hole - 1) / 2;
      if (!(h[parent].prob > last.prob)) break;
      h[hole] = h[parent];
      hole = parent;
    }
    h[hole] = last;
    heap.pop_back();
    top_prob_[g] = n == 0 ? HUGE_VAL : h[0].prob;
  }

  // Pops the dead entries off the top of heap g and notes the bound of its
  // live top, if any, for largest_noted.
  template <class Live>
  void note_top(int g, const double* coverage, Live live) {
    std::vector<PointEntry>& heap = heap_[g];
    while (!heap.empty() && !live(heap.front())) pop(g);
    top_bound_[g] = heap.empty() ? -HUGE_VAL : bound_of(coverage[g], heap.front());
    note_block(g / LANES);
  }
  template <class Live>
  void note_tops(int points, const double* coverage, Live live) {
    for (int g = 0; g < points; ++g) {
      std::vector<PointEntry>& heap = heap_[g];
      while (!heap.empty() && !live(heap.front())) pop(g);
      top_bound_[g] = heap.empty() ? -HUGE_VAL : bound_of(coverage[g], heap.front());
    }
    note_blocks(points);
  }

  // note_tops, then largest_noted.
  template <class Live>
  int note_tops_largest(int points, const double* coverage, Live live, double* bound) {
    note_tops(points, coverage, live);
    return largest_noted(points, bound);
  }

  // Notes the bound of every heap's top as it stands, live or not (an empty
  // heap's top probability is HUGE_VAL, and its bound -HUGE_VAL): a dead top
  // lies above the live entries of its heap, so its bound is at least theirs.
  // Lane by lane the same rounded difference and test as bound_of.
  void note_standing_tops(int points, const double* coverage) {
    const double* prob = top_prob_.data();
    double* top = top_bound_.data();
    int g = 0;
#ifdef DIFFCI_HEAP_SSE2
    // minpd(s, 1.0) is s < 1.0 ? s : 1.0, lane by lane.
    const __m128d one = _mm_set1_pd(1.0);
    for (; g + 2 <= points; g += 2)
      _mm_storeu_pd(top + g, _mm_min_pd(_mm_sub_pd(_mm_loadu_pd(coverage + g), _mm_loadu_pd(prob + g)), one));
#endif
    for (; g < points; ++g) top[g] = bound_of(coverage[g], prob[g]);
    note_blocks(points);
  }
  // Notes the bound of heap g's top as it stands.
  void note_standing_top(int g, const double* coverage) {
    top_bound_[g] = bound_of(coverage[g], top_prob_[g]);
    note_block(g / LANES);
  }

  // The point whose noted top has the largest bound (the first such point),
  // with that bound in *bound; -1 when every heap is noted as -HUGE_VAL. The
  // tops are those last noted: after a change to a heap, note it again. An
  // empty heap, or one that note_top found without a live entry, is noted
  // as -HUGE_VAL, below every bound (each is at least -1). The largest bound
  // is found among the blocks' largest, then the first block and the first
  // point in it that have it. A largest value does not depend on the order
  // in which it is taken: no bound is a NaN or a negative zero, as
  // coverage[g] is positive.
  int largest_noted(int points, double* bound) const {
    const double* top = block_bound_.data();
    const int blocks = (points + LANES - 1) / LANES;
    double b = -HUGE_VAL;
    int q = 0;
    if (blocks <= FEW_BLOCKS) {
      // Up to FEW_BLOCKS blocks (the classic grid's points) are taken
      // whole, those past the points noted as -HUGE_VAL; one by one, as
      // note_block wrote them just before (see there).
      const double ab = top[0] > top[1] ? top[0] : top[1];
      const double cd = top[2] > top[3] ? top[2] : top[3];
      b = ab > cd ? ab : cd;
      q = blocks;
    }
#ifdef DIFFCI_HEAP_SSE2
    // maxpd(t, m) is t > m ? t : m, lane by lane.
    if (q == 0) {
      __m128d m = _mm_set1_pd(-HUGE_VAL);
      for (; q + 2 <= blocks; q += 2) m = _mm_max_pd(_mm_loadu_pd(top + q), m);
      b = _mm_cvtsd_f64(_mm_max_sd(m, _mm_unpackhi_pd(m, m)));
    }
#endif
    for (; q < blocks; ++q) b = top[q] > b ? top[q] : b;
    if (!(b > -HUGE_VAL)) return -1;
    q = 0;
    while (!(top[q] == b)) ++q;
    *bound = b;
    return q * LANES + first_equal(&top_bound_[static_cast<std::size_t>(q) * LANES], b);
  }

  const PointEntry& top(int g) const { return heap_[g].front(); }
  bool holds(int g) const { return top_prob_[g] != HUGE_VAL; }
  // Calls visit(entry) for the top of every heap of the points 0..points - 1
  // that holds one, live or not.
  template <class Visit>
  void visit_tops(int points, Visit visit) const {
    for (int g = 0; g < points; ++g)
      if (top_prob_[g] != HUGE_VAL) visit(heap_[g].front());
  }

  // Calls visit(entry) for every entry, live or not, whose bound passes
  // reaches(bound); below an entry that fails, every bound is smaller, so
  // the walk stops there.
  template <class Reaches, class Visit>
  void visit_reaching(int points, const double* coverage, Reaches reaches, Visit visit) {
    visit_reaching(points, coverage, reaches, visit, [](const PointEntry&) {});
  }
  // The same, calling ahead(entry) for each entry as the walk puts it by,
  // before it is looked at.
  template <class Reaches, class Visit, class Ahead>
  void visit_reaching(int points, const double* coverage, Reaches reaches, Visit visit, Ahead ahead) {
    for (int g = 0; g < points; ++g) {
      // The top's probability as top_prob_ keeps it: HUGE_VAL for an empty heap.
      const double top_prob = top_prob_[g];
      if (top_prob == HUGE_VAL || !reaches(bound_of(coverage[g], top_prob))) continue;
      walk_reaching(g, coverage, reaches, visit, ahead);
    }
  }

  // visit_reaching with reaches(bound) = lowest - bound <= drop, for a
  // finite drop, in the same order. The tops are tested side by side first,
  // with the same rounded operations lane by lane (minpd(s, 1.0) is
  // s < 1.0 ? s : 1.0, cmplepd is <=); an empty heap's top, of probability
  // HUGE_VAL, has the bound -HUGE_VAL and a drop of HUGE_VAL there, which
  // fails as visit_reaching passes it over.
  template <class Visit, class Ahead>
  void visit_within_drop(int points, const double* coverage, double lowest, double drop, Visit visit, Ahead ahead) {
    auto reaches = [lowest, drop](double bound) { return lowest - bound <= drop; };
    const double* prob = top_prob_.data();
    for (int from = 0; from < points; from += 64) {
      const int to = points - from < 64 ? points : from + 64;
      std::uint64_t tops = 0;
      int g = from;
#ifdef DIFFCI_HEAP_SSE2
      const __m128d one = _mm_set1_pd(1.0), low = _mm_set1_pd(lowest), most = _mm_set1_pd(drop);
      for (; g + 2 <= to; g += 2) {
        const __m128d bound = _mm_min_pd(_mm_sub_pd(_mm_loadu_pd(coverage + g), _mm_loadu_pd(prob + g)), one);
        const int bits = _mm_movemask_pd(_mm_cmple_pd(_mm_sub_pd(low, bound), most));
        tops |= static_cast<std::uint64_t>(bits) << (g - from);
      }
#endif
      for (; g < to; ++g)
        if (reaches(bound_of(coverage[g], prob[g]))) tops |= std::uint64_t{1} << (g - from);
      for (; tops != 0; tops &= tops - 1) walk_reaching(from + lowest_bit(tops), coverage, reaches, visit, ahead);
    }
  }

  static double bound_of(double coverage, const PointEntry& e) { return bound_of(coverage, e.prob); }
  static double bound_of(double coverage, double prob) {
    const double s = coverage - prob;
    return s < 1.0 ? s : 1.0;
  }

 private:
  // The walk of visit_reaching in heap g, whose top reaches.
  template <class Reaches, class Visit, class Ahead>
  void walk_reaching(int g, const double* coverage, Reaches reaches, Visit visit, Ahead ahead) {
    const std::vector<PointEntry>& heap = heap_[g];
    stack_.clear();
    stack_.push_back(0);
    while (!stack_.empty()) {
      const int i = stack_.back();
      stack_.pop_back();
      if (!reaches(bound_of(coverage[g], heap[i]))) continue;
      visit(heap[i]);
      const int child = 2 * i + 1;
      if (child < static_cast<int>(heap.size())) {
        ahead(heap[child]);
        stack_.push_back(child);
      }
      if (child + 1 < static_cast<int>(heap.size())) {
        ahead(heap[child + 1]);
        stack_.push_back(child + 1);
      }
    }
  }

  // Points in a block of top_bound_, whose largest block_bound_ keeps, and
  // the blocks block_bound_ holds at least, those past the points noted as
  // -HUGE_VAL.
  static constexpr int LANES = 8;
  static constexpr int FEW_BLOCKS = 4;

  // One by one: a bound of the block was mostly written alone just before,
  // and a read of two at once would wait for that write to reach the cache
  // rather than take it from the store queue.
  void note_block(int q) {
    const double* t = &top_bound_[static_cast<std::size_t>(q) * LANES];
    const double a = t[0] > t[1] ? t[0] : t[1];
    const double b = t[2] > t[3] ? t[2] : t[3];
    const double c = t[4] > t[5] ? t[4] : t[5];
    const double d = t[6] > t[7] ? t[6] : t[7];
    const double ab = a > b ? a : b;
    const double cd = c > d ? c : d;
    block_bound_[q] = ab > cd ? ab : cd;
  }
  // The first of the LANES bounds t that equals b, which one of them does.
  static int first_equal(const double* t, double b) {
#if defined(DIFFCI_HEAP_SSE2) && (defined(__GNUC__) || defined(__clang__))
    const __m128d v = _mm_set1_pd(b);
    const int mask = _mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(t), v)) |
                     _mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(t + 2), v)) << 2 |
                     _mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(t + 4), v)) << 4 |
                     _mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(t + 6), v)) << 6;
    return __builtin_ctz(static_cast<unsigned>(mask));
#else
    int k = 0;
    while (!(t[k] == b)) ++k;
    return k;
#endif
  }
  // The blocks of points 0..points - 1, the points after them in the last
  // block and the blocks after them up to FEW_BLOCKS noted as -HUGE_VAL.
  void note_blocks(int points) {
    const int blocks = (points + LANES - 1) / LANES;
    for (int g = points; g < blocks * LANES; ++g) top_bound_[g] = -HUGE_VAL;
    for (int q = 0; q < blocks; ++q) note_block(q);
    for (int q = blocks; q < FEW_BLOCKS; ++q) block_bound_[q] = -HUGE_VAL;
  }

  struct Order {
    bool operator()(const PointEntry& a, const PointEntry& b) const { return a.prob > b.prob; }
  };

  std::vector<std::vector<PointEntry>> heap_;
  std::vector<double> top_bound_;  // per point, padded to whole blocks
  std::vector<double> block_bound_;
  std::vector<double> top_prob_;  // that of each heap's top, HUGE_VAL when empty
  std::vector<int> stack_;
};

}  // namespace diffci

#endif  // REGION_POINT_HEAPS_H_
