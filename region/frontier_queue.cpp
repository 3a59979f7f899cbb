/*
 * Finds the highest non-empty bucket through a bitmap of one bit per bucket, and empties the queue
 * by resetting only the buckets listed in touched_.
 */
#include "region/frontier_queue.h"

namespace diffci {

namespace {

// The highest set bit of a non-zero word.
int highest_bit(std::uint64_t w) {
#if defined(__GNUC__) || defined(__clang__)
  return 63 - __builtin_clzll(w);
#else
  int b = 0;
  for (int step = 32; step > 0; step /= 2) {
    if (w >> step) {
      w >>= step;
      b += step;
    }
  }
  return b;
#endif
}

}  // namespace

FrontierQueue::FrontierQueue() : head_(BUCKETS, -1), used_(BUCKETS / 64, 0) {}

int FrontierQueue::highest_nonempty(int from) const {
  if (from < 0) return -1;
  int word = from >> 6;
  // Drops the buckets above from: 70 is bit 6 of word 1, and the shift by 57 keeps bits 0 to 6.
  std::uint64_t bits = used_[word] & (~std::uint64_t{0} >> (63 - (from & 63)));
  while (bits == 0) {
    if (--word < 0) return -1;
    bits = used_[word];
  }
  return (word << 6) + highest_bit(bits);
}

void FrontierQueue::clear() {
  for (int b : touched_) {
    head_[b] = -1;
    unmark(b);
  }
  touched_.clear();
  nodes_.clear();
  top_ = -1;
}

}  // namespace diffci
