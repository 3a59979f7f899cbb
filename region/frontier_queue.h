#ifndef REGION_FRONTIER_QUEUE_H_
#define REGION_FRONTIER_QUEUE_H_

#include <cstdint>
#include <cstring>
#include <vector>

// The frontier of a greedy growth: cells with a probability and a first
// touch, taken largest probability first and, among equal probabilities,
// smallest touch first. The cells are kept in buckets of a sixteenth of a
// binary order of magnitude of their probability: a growth takes its cells
// in nearly falling order, so the next cell is nearly always in the highest
// bucket, which holds only a few; taking one looks at that bucket alone.
class FrontierQueue {
 public:
  FrontierQueue();

  // prob must be positive.
  void push(double prob, int touch, int cell);

  // Takes the next cell for which gone(cell) is false, dropping those for
  // which it is true; false when none is left.
  template <class Gone>
  bool take(Gone gone, double* prob, int* cell);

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
  static constexpr int BUCKETS = 1 << 15;
  static int bucket_of(std::uint64_t bits) { return static_cast<int>(bits >> 48); }
  int highest_nonempty(int from) const;
  void mark(int b) { used_[b >> 6] |= std::uint64_t{1} << (b & 63); }
  void unmark(int b) { used_[b >> 6] &= ~(std::uint64_t{1} << (b & 63)); }

  std::vector<Node> nodes_;
  std::vector<int> head_;            // first node of each bucket, -1 when empty
  std::vector<std::uint64_t> used_;  // one bit per non-empty bucket
  std::vector<int> touched_;         // buckets used since the last clear
  int top_ = -1;                     // no bucket above is non-empty
};

template <class Gone>
bool FrontierQueue::take(Gone gone, double* prob, int* cell) {
  while (top_ >= 0) {
    int best = -1, best_prev = -1;
    for (int prev = -1, i = head_[top_]; i >= 0;) {
      const Node& n = nodes_[i];
      const int next = n.next;
      if (gone(n.cell)) {
        (prev < 0 ? head_[top_] : nodes_[prev].next) = next;
        i = next;
        continue;
      }
      if (best < 0 || n.prob_bits > nodes_[best].prob_bits ||
          (n.prob_bits == nodes_[best].prob_bits && n.touch < nodes_[best].touch)) {
        best = i;
        best_prev = prev;
      }
      prev = i;
      i = next;
    }
    if (best >= 0) {
      (best_prev < 0 ? head_[top_] : nodes_[best_prev].next) = nodes_[best].next;
      std::memcpy(prob, &nodes_[best].prob_bits, sizeof *prob);
      *cell = nodes_[best].cell;
      if (head_[top_] < 0) {
        unmark(top_);
        top_ = highest_nonempty(top_ - 1);
      }
      return true;
    }
    unmark(top_);
    top_ = highest_nonempty(top_ - 1);
  }
  return false;
}

#endif  // REGION_FRONTIER_QUEUE_H_
