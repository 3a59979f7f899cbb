#ifndef REGION_BIT_SCAN_H_
#define REGION_BIT_SCAN_H_

#include <cstdint>

namespace diffci {

// The place of the lowest set bit of v, which must not be 0.
inline int lowest_bit(std::uint64_t v) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_ctzll(v);
#else
  int i = 0;
  while ((v & 1u) == 0) {
    v >>= 1;
    ++i;
  }
  return i;
#endif
}

}  // namespace diffci

#endif  // REGION_BIT_SCAN_H_
