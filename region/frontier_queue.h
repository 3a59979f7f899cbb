#ifndef REGION_FRONTIER_QUEUE_H_
#define REGION_FRONTIER_QUEUE_H_

#include <cstdint>
#include <cstring>
#include <vector>

#include "region/probability_bits.h"

namespace diffci {

// The frontier of a greedy growth: cells with a probability and a touch,
// taken largest probability first and, among equal probabilities, smallest
// touch first. A cell is pushed once; a smaller touch found later replaces
// its touch in place, since its probability, and so its bucket, stays.
//
// The cells are kept in buckets of a sixty-fourth of a binary order of
// magnitude of their probability: a growth takes its cells in nearly falling
// order, so the next cell is nearly always in the highest bucket, which
// holds only one or two; taking one looks at that bucket alone.
class FrontierQueue {
 public:
  FrontierQueue();

  // Adds a cell; prob must be positive. Returns the cell's node, for
  // lower_touch.
  int push(double prob, int touch, int cell) {
    const std::uint64_t bits = probability_bits(prob);
    const int b = static_cast<int>(bits >> BUCKET_SHIFT);
    if (head_[b] < 0) {
      mark(b);
      touched_.push_back(b);
    }
    nodes_.push_back(Node{bits, touch, cell, head_[b]});
    head_[b] = static_cast<int>(nodes_.size()) - 1;
    if (b > top_) top_ = b;
    return head_[b];
  }

  // A smaller touch for the cell of `node`, which must not have been taken.
  void lower_touch(int node, int touch) { nodes_[node].touch = touch; }

  // Takes the next cell; false when none is left.
  bool take(double* prob, int* cell);

  // Calls f(cell) for every cell pushed since the last clear.
  template <class F>
  void for_each_cell(F f) const {
    for (const Node& n : nodes_) f(n.cell);
  }

  // Empties the queue; keeps its storage.
  void clear();

 private:
  struct Node {
    std::uint64_t prob_bits;  // ordered as the values, for positive doubles
    int touch;
    int cell;
    int next;
  };
  static constexpr int BUCKET_SHIFT = 46;
  static constexpr int BUCKETS = 1 << (64 - BUCKET_SHIFT - 1);  // the sign bit is 0
  int highest_nonempty(int from) const;
  void mark(int b) { used_[b >> 6] |= std::uint64_t{1} << (b & 63); }
  void unmark(int b) { used_[b >> 6] &= ~(std::uint64_t{1} << (b & 63)); }

  std::vector<Node> nodes_;
  std::vector<int> head_;            // first node of each bucket, -1 when empty
  std::vector<std::uint64_t> used_;  // one bit per non-empty bucket
  std::vector<int> touched_;         // buckets used since the last clear
  int top_ = -1;                     // no bucket above is non-empty
};

inline bool FrontierQueue::take(double* prob, int* cell) {
  if (top_ < 0) return false;
  int best = head_[top_], best_prev = -1;
  for (int prev = best, i = nodes_[best].next; i >= 0; prev = i, i = nodes_[i].next) {
    const Node& n = nodes_[i];
    const Node& b = nodes_[best];
    if (n.prob_bits > b.prob_bits || (n.prob_bits == b.prob_bits && n.touch < b.touch)) {
      best = i;
      best_prev = prev;
    }
  }
  (best_prev < 0 ? head_[top_] : nodes_[best_prev].next) = nodes_[best].next;
  std::memcpy(prob, &nodes_[best].prob_bits, sizeof *prob);
  *cell = nodes_[best].cell;
  if (head_[top_] < 0) {
    unmark(top_);
    top_ = highest_nonempty(top_ - 1);
  }
  return true;
}

}  // namespace diffci

#endif  // REGION_FRONTIER_QUEUE_H_
