/*
 * Groups the added cells by bucket with a counting sort, so that take_above finds bucket b at
 * entries_[begin_[b]] up to end_[b].
 */
#include "region/fix_buckets.h"

#include <cmath>

namespace diffci {

void FixBuckets::start(double cutoff) {
  cutoff_ = cutoff;
  base_ = key(cutoff);
  added_.clear();
}

void FixBuckets::finish() {
  int highest = -1;
  for (const Entry& e : added_)
    if (e.bucket > highest) highest = e.bucket;
  top_ = highest;
  sorted_ = -1;
  // NaN equals no threshold, so the first take_above is not skipped.
  last_threshold_ = std::nan("");
  const int buckets = highest + 1;
  begin_.assign(buckets + 1, 0);
  for (const Entry& e : added_) ++begin_[e.bucket + 1];
  for (int b = 0; b < buckets; ++b) begin_[b + 1] += begin_[b];
  // Counts 2, 0, 3 give begins 0, 2, 2; each end moves up as its bucket fills.
  end_.assign(begin_.begin(), begin_.begin() + buckets);
  entries_.resize(added_.size());
  for (const Entry& e : added_) entries_[end_[e.bucket]++] = e;
  begin_.resize(buckets);
}

}  // namespace diffci
