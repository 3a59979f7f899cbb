#include "region/fix_buckets.h"

#include <cstdint>
#include <cstring>

int FixBuckets::key(double p) {
  if (!(p > 0.0)) return 0;
  std::uint64_t bits;
  std::memcpy(&bits, &p, sizeof bits);
  return static_cast<int>(bits >> 48);
}

void FixBuckets::start(double cutoff) {
  cutoff_ = cutoff;
  base_ = key(cutoff);
  added_.clear();
}

void FixBuckets::add(double prob, int cell) { added_.push_back(Entry{prob, cell}); }

void FixBuckets::finish() {
  int highest = -1;
  for (const Entry& e : added_) {
    const int b = key(e.prob) - base_;
    if (b > highest) highest = b;
  }
  top_ = highest;
  const int buckets = highest + 1;
  begin_.assign(buckets + 1, 0);
  for (const Entry& e : added_) ++begin_[key(e.prob) - base_ + 1];
  for (int b = 0; b < buckets; ++b) begin_[b + 1] += begin_[b];
  end_.assign(begin_.begin(), begin_.begin() + buckets);
  entries_.resize(added_.size());
  for (const Entry& e : added_) entries_[end_[key(e.prob) - base_]++] = e;
  begin_.resize(buckets);
}
