#ifndef REGION_FIX_BUCKETS_H_
#define REGION_FIX_BUCKETS_H_

#include <algorithm>
#include <vector>

#include "region/probability_bits.h"

namespace diffci {

// The free cells of one nuisance point whose probability there exceeds a
// cutoff, in buckets of a sixteenth of a binary order of magnitude. The
// re-fix asks for every cell above a falling threshold: the buckets wholly
// above it are taken without a comparison, and the bucket of the threshold
// is sorted, most probable first, the first time the threshold falls in it,
// so that each later call takes from its front and compares only the cells
// it takes and one more. Which cells are above does not depend on any
// order; the order in which they are taken is not part of the contract.
class FixBuckets {
 public:
  // Starts over with cells of probability above `cutoff` (negative: all).
  void start(double cutoff);
  void add(double prob, int cell) {
    // Written field by field in place: an entry put together on the stack
    // and copied whole makes the copy wait for the stores.
    Entry& e = added_.emplace_back();
    e.prob = prob;
    e.cell = cell;
    e.bucket = key(prob) - base_;
  }
  // Groups what was added; call before take_above.
  void finish();
  double cutoff() const { return cutoff_; }

  // Calls take(cell) once for every cell with probability above
  // `threshold` and drops them. Requires threshold >= cutoff().
  template <class Take>
  void take_above(double threshold, Take take);

 private:
  struct Entry {
    double prob;
    int cell;
    int bucket;
  };
  // Buckets of a sixteenth of a binary order of magnitude; every value not
  // above 0 (and so any negative cutoff) falls in bucket 0.
  static int key(double p) { return p > 0.0 ? probability_bucket(p, 48) : 0; }

  double cutoff_ = 0.0;
  int base_ = 0;
  int top_ = -1;     // highest bucket that can still hold a cell
  int sorted_ = -1;  // the bucket sorted by falling probability, if any
  double last_threshold_ = 0.0;  // that of the last take_above, NaN for none
  std::vector<Entry> added_;
  std::vector<Entry> entries_;
  std::vector<int> begin_;
  std::vector<int> end_;
};

template <class Take>
void FixBuckets::take_above(double threshold, Take take) {
  // Nothing is added between calls, so a threshold met before finds no cell.
  if (threshold == last_threshold_) return;
  last_threshold_ = threshold;
  const int bucket = key(threshold) - base_;
  while (top_ > bucket && top_ >= 0) {
    for (int i = begin_[top_]; i < end_[top_]; ++i) take(entries_[i].cell);
    end_[top_] = begin_[top_];
    --top_;
  }
  if (top_ != bucket || bucket < 0) return;
  if (sorted_ != bucket) {
    std::sort(entries_.begin() + begin_[bucket], entries_.begin() + end_[bucket],
              [](const Entry& a, const Entry& b) { return a.prob > b.prob; });
    sorted_ = bucket;
  }
  int i = begin_[bucket];
  const int end = end_[bucket];
  while (i < end && entries_[i].prob > threshold) take(entries_[i++].cell);
  begin_[bucket] = i;
}

}  // namespace diffci

#endif  // REGION_FIX_BUCKETS_H_
