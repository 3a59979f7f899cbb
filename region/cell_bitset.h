#ifndef REGION_CELL_BITSET_H_
#define REGION_CELL_BITSET_H_

#include <cstdint>
#include <vector>

#include "region/bit_scan.h"

namespace diffci {

// A set of cell numbers walked in increasing order: one bit per cell, and a
// summary bit per word of cells, so that the next member is found in a few
// word steps however sparse the set, and emptying it costs its members'
// words only.
class CellBitset {
 public:
  void resize(int cells) {
    words_.assign(static_cast<std::size_t>(cells) / 64 + 1, 0);
    summary_.assign(words_.size() / 64 + 1, 0);
  }
  void set(int c) {
    const std::size_t w = static_cast<std::size_t>(c) >> 6;
    words_[w] |= std::uint64_t{1} << (c & 63);
    summary_[w >> 6] |= std::uint64_t{1} << (w & 63);
  }
  void reset(int c) {
    const std::size_t w = static_cast<std::size_t>(c) >> 6;
    words_[w] &= ~(std::uint64_t{1} << (c & 63));
    if (words_[w] == 0) summary_[w >> 6] &= ~(std::uint64_t{1} << (w & 63));
  }
  bool contains(int c) const {
    return (words_[static_cast<std::size_t>(c) >> 6] >> (c & 63)) & 1u;
  }
  // The smallest member >= from, or -1.
  int find_next(int from) const {
    std::size_t w = static_cast<std::size_t>(from) >> 6;
    if (w >= words_.size()) return -1;
    const std::uint64_t here = words_[w] & (~std::uint64_t{0} << (from & 63));
    if (here != 0) return static_cast<int>(w * 64 + lowest_bit(here));
    ++w;
    std::size_t s = w >> 6;
    if (s >= summary_.size()) return -1;
    std::uint64_t bits = (w & 63) == 0 ? summary_[s] : summary_[s] & (~std::uint64_t{0} << (w & 63));
    for (;;) {
      if (bits != 0) {
        const std::size_t word = s * 64 + lowest_bit(bits);
        return static_cast<int>(word * 64 + lowest_bit(words_[word]));
      }
      if (++s >= summary_.size()) return -1;
      bits = summary_[s];
    }
  }
  // The largest member <= from, or -1.
  int find_prev(int from) const {
    if (from < 0) return -1;
    std::size_t w = static_cast<std::size_t>(from) >> 6;
    const std::uint64_t here = words_[w] & (~std::uint64_t{0} >> (63 - (from & 63)));
    if (here != 0) return static_cast<int>(w * 64 + highest_bit(here));
    if (w == 0) return -1;
    --w;
    std::size_t s = w >> 6;
    std::uint64_t bits = summary_[s] & (~std::uint64_t{0} >> (63 - (w & 63)));
    for (;;) {
      if (bits != 0) {
        const std::size_t word = s * 64 + highest_bit(bits);
        return static_cast<int>(word * 64 + highest_bit(words_[word]));
      }
      if (s == 0) return -1;
      bits = summary_[--s];
    }
  }
  bool empty() const { return find_next(0) < 0; }
  void clear() {
    for (std::size_t s = 0; s < summary_.size(); ++s) {
      for (std::uint64_t bits = summary_[s]; bits != 0; bits &= bits - 1) words_[s * 64 + lowest_bit(bits)] = 0;
      summary_[s] = 0;
    }
  }

 private:
  static int highest_bit(std::uint64_t v) {
#if defined(__GNUC__) || defined(__clang__)
    return 63 - __builtin_clzll(v);
#else
    int i = 63;
    while ((v >> i) == 0) --i;
    return i;
#endif
  }
  std::vector<std::uint64_t> words_;
  std::vector<std::uint64_t> summary_;
};

}  // namespace diffci

#endif  // REGION_CELL_BITSET_H_
