#ifndef REGION_PROBABILITY_BITS_H_
#define REGION_PROBABILITY_BITS_H_

#include <cstdint>
#include <cstring>

namespace diffci {

// For +0 and positive doubles the bit pattern rises with the value, so its
// top bits put probabilities into buckets in their order without a
// comparison: shifted right by 48 the pattern keeps the exponent and four
// bits of the fraction (a sixteenth of a binary order of magnitude per
// bucket), by 46 six bits (a sixty-fourth).

inline std::uint64_t probability_bits(double p) {
  std::uint64_t bits;
  std::memcpy(&bits, &p, sizeof bits);
  return bits;
}

// The bucket of p, which must be +0 or positive.
inline int probability_bucket(double p, int shift) { return static_cast<int>(probability_bits(p) >> shift); }

// The double of a bit pattern: the inverse of probability_bits.
inline double probability_of_bits(std::uint64_t bits) {
  double p;
  std::memcpy(&p, &bits, sizeof p);
  return p;
}

}  // namespace diffci

#endif  // REGION_PROBABILITY_BITS_H_
