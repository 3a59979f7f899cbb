#ifndef KERNEL_MULTIPRECISION_H_
#define KERNEL_MULTIPRECISION_H_

#include <cstdint>
#include <vector>

// Natural numbers of any size and the exact rounding of X * 2^s into a
// binary floating-point format. The slow, exact side of the correctly
// rounded functions: plain schoolbook arithmetic on 32-bit limbs, portable to
// every compiler, used only where a fast approximation cannot decide.

namespace mp {

class Natural {
 public:
  Natural() = default;
  explicit Natural(std::uint64_t v);

  bool is_zero() const { return limbs_.empty(); }
  // Number of significant bits; 0 for zero.
  std::int64_t bit_length() const;
  bool bit(std::int64_t i) const;
  // True when every bit below position i is zero.
  bool low_bits_zero(std::int64_t i) const;
  // The bits [i, i + 64) as a number (bits past the end are zero).
  std::uint64_t bits_at(std::int64_t i) const;

  Natural& operator+=(const Natural& b);
  Natural& operator-=(const Natural& b);  // requires *this >= b
  Natural& shift_left(std::int64_t bits);
  Natural& shift_right(std::int64_t bits);  // truncates
  Natural& mul_small(std::uint32_t m);
  Natural& div_small(std::uint32_t d);  // truncates; d > 0
  friend Natural operator*(const Natural& a, const Natural& b);
  friend int compare(const Natural& a, const Natural& b);

  // 2^bits.
  static Natural power_of_two(std::int64_t bits);

 private:
  void trim();
  std::vector<std::uint32_t> limbs_;  // little-endian
};

inline bool operator<(const Natural& a, const Natural& b) { return compare(a, b) < 0; }
inline bool operator<=(const Natural& a, const Natural& b) { return compare(a, b) <= 0; }

// A binary floating-point number M * 2^t with M < 2^53 odd, or zero (M = 0,
// t = 0), with its sign: the canonical form of a rounded result, so two
// roundings are equal exactly when their forms are.
struct Rounded {
  bool negative = false;
  std::uint64_t m = 0;
  std::int64_t t = 0;
  bool operator==(const Rounded& o) const { return negative == o.negative && m == o.m && t == o.t; }
  bool operator!=(const Rounded& o) const { return !(*this == o); }
};

enum class Format {
  // IEEE binary64: 53 bits, subnormals below 2^-1022 (overflow is not
  // handled: no caller produces a value near 2^1024).
  binary64,
  // 53 bits at any binary exponent: no overflow, no underflow.
  unbounded53,
};

// Round to nearest, ties to even, of X * 2^s into the format.
Rounded round_exact(const Natural& x, std::int64_t s, bool negative, Format format);

// The rounding of every value in [lo * 2^s, hi * 2^s] when they all round
// alike (lo <= hi); false when the interval holds values that round apart.
bool round_bracket(const Natural& lo, const Natural& hi, std::int64_t s, bool negative, Format format,
                   Rounded* out);

// The double of a binary64 rounding (exact).
double to_double(const Rounded& r);

}  // namespace mp

#endif  // KERNEL_MULTIPRECISION_H_
