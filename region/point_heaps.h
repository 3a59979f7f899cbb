#ifndef REGION_POINT_HEAPS_H_
#define REGION_POINT_HEAPS_H_

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "region/grid.h"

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
    top_bound_.assign(points, -HUGE_VAL);
  }

  void clear() {
    for (std::vector<PointEntry>& heap : heap_) heap.clear();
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
  }

  // Pops the dead entries off the top of heap g and notes the bound of its
  // live top, if any, for largest_noted.
  template <class Live>
  void note_top(int g, const double* coverage, Live live) {
    std::vector<PointEntry>& heap = heap_[g];
    while (!heap.empty() && !live(heap.front())) {
      std::pop_heap(heap.begin(), heap.end(), Order());
      heap.pop_back();
    }
    top_bound_[g] = heap.empty() ? -HUGE_VAL : bound_of(coverage[g], heap.front());
  }
  // note_top for every point, then largest_noted, in one sweep.
  template <class Live>
  int note_tops_largest(int points, const double* coverage, Live live, double* bound) {
    double b = -HUGE_VAL;
    int at = -1;
    for (int g = 0; g < points; ++g) {
      note_top(g, coverage, live);
      const double t = top_bound_[g];
      at = t > b ? g : at;
      b = t > b ? t : b;
    }
    if (at < 0) return -1;
    *bound = b;
    return at;
  }

  // The point whose live top has the largest bound (the first such point),
  // with that bound in *bound; -1 when no heap holds a live entry. The tops
  // are those last noted: after a change to a heap, note it again. A heap
  // without a live top is noted as -HUGE_VAL, below every bound (each is at
  // least -1). One sweep in order, replacing only on a larger bound, keeps
  // the first point of the largest. It reads the bounds one by one, as
  // note_top has just stored them: a load of four at once would have to
  // wait for the four stores to reach the cache instead of taking them
  // from the store queue.
  int largest_noted(int points, double* bound) const {
    const double* top = top_bound_.data();
    double b = -HUGE_VAL;
    int at = -1;
    for (int g = 0; g < points; ++g) {
      const double t = top[g];
      at = t > b ? g : at;
      b = t > b ? t : b;
    }
    if (at < 0) return -1;
    *bound = b;
    return at;
  }

  const PointEntry& top(int g) const { return heap_[g].front(); }

  // Calls visit(entry) for every entry, live or not, whose bound passes
  // reaches(bound); below an entry that fails, every bound is smaller, so
  // the walk stops there.
  template <class Reaches, class Visit>
  void visit_reaching(int points, const double* coverage, Reaches reaches, Visit visit) {
    for (int g = 0; g < points; ++g) {
      const std::vector<PointEntry>& heap = heap_[g];
      if (heap.empty()) continue;
      stack_.clear();
      stack_.push_back(0);
      while (!stack_.empty()) {
        const int i = stack_.back();
        stack_.pop_back();
        if (!reaches(bound_of(coverage[g], heap[i]))) continue;
        visit(heap[i]);
        const int child = 2 * i + 1;
        if (child < static_cast<int>(heap.size())) stack_.push_back(child);
        if (child + 1 < static_cast<int>(heap.size())) stack_.push_back(child + 1);
      }
    }
  }

  static double bound_of(double coverage, const PointEntry& e) { return bound_of(coverage, e.prob); }
  static double bound_of(double coverage, double prob) {
    const double s = coverage - prob;
    return s < 1.0 ? s : 1.0;
  }

 private:
  struct Order {
    bool operator()(const PointEntry& a, const PointEntry& b) const { return a.prob > b.prob; }
  };

  std::vector<std::vector<PointEntry>> heap_;
  std::vector<double> top_bound_;
  std::vector<int> stack_;
};

}  // namespace diffci

#endif  // REGION_POINT_HEAPS_H_
