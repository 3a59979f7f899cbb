#include "region/frontier_queue.h"

namespace {

// The highest set bit of a non-zero word.
int highest_bit(std::uint64_t w) {
  int b = 0;
  for (int step = 32; step > 0; step /= 2) {
    if (w >> step) {
      w >>= step;
      b += step;
    }
  }
  return b;
}

}  // namespace

FrontierQueue::FrontierQueue() : head_(BUCKETS, -1), used_(BUCKETS / 64, 0) {}

void FrontierQueue::push(double prob, int touch, int cell) {
  std::uint64_t bits;
  std::memcpy(&bits, &prob, sizeof bits);
  const int b = bucket_of(bits);
  if (head_[b] < 0) {
    mark(b);
    touched_.push_back(b);
  }
  nodes_.push_back(Node{bits, touch, cell, head_[b]});
  head_[b] = static_cast<int>(nodes_.size()) - 1;
  if (b > top_) top_ = b;
}

int FrontierQueue::highest_nonempty(int from) const {
  if (from < 0) return -1;
  int word = from >> 6;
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
