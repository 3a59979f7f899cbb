#ifndef KERNEL_SCALED_DOUBLE_H_
#define KERNEL_SCALED_DOUBLE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace diffci {

// A double with a binary exponent of its own: the value mantissa * 2^exponent,
// with |mantissa| in [1, 2), or mantissa = +-0 and exponent 0. It holds the
// binomial coefficients and powers of any sample size without overflow or
// underflow, with the 53 bits of a double.
struct ScaledDouble {
  double mantissa = 0.0;
  std::int64_t exponent = 0;
};
// The vector forms of the kernel load and store a ScaledDouble as two
// 8-byte words, mantissa first.
static_assert(sizeof(ScaledDouble) == 16 && offsetof(ScaledDouble, exponent) == 8, "ScaledDouble is two words");

namespace scaled {

// 2^e as a double, for -1022 <= e <= 1023, built from its bits (exact).
inline double pow2(std::int64_t e) {
  const std::uint64_t bits = static_cast<std::uint64_t>(e + 1023) << 52;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The binary exponent of a normal double (floor(log2 |v|)).
inline std::int64_t exponent_of(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return static_cast<std::int64_t>((bits >> 52) & 0x7ff) - 1023;
}

// A normal double as mantissa and exponent (exact): the same sign and
// fraction bits under the exponent of [1, 2).
inline ScaledDouble from_normal(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const std::int64_t e = static_cast<std::int64_t>((bits >> 52) & 0x7ff) - 1023;
  bits = (bits & ~(std::uint64_t{0x7ff} << 52)) | (std::uint64_t{1023} << 52);
  double m;
  std::memcpy(&m, &bits, sizeof m);
  return {m, e};
}

// RN(a * b * 2^e) in binary64, subnormals included, for |a|, |b| in [1, 4):
// one rounding of the exact product, as a single multiplication would give
// it if its exponent had no bounds. Below the normal range the two factors
// are scaled apart so that each stays normal, and the multiplication rounds
// the exact product once into the subnormal range.
inline double product_to_double(double a, double b, std::int64_t e) {
  // The common case first: a * b in [1, 16) rounds once, and scaling it by
  // 2^e into the normal range is exact, which is the single rounding of
  // the exact product (powers of two commute with rounding there).
  if (e <= 0 && e >= -1018) return (a * b) * pow2(e);
  if (a == 0.0 || b == 0.0) return a * b;
  if (e >= 0) return e > 1023 ? (a * b) * pow2(1023) * 2.0 : (a * b) * pow2(e);
  if (e < -2044) return (a * b) * 0.0;  // below 2^-2040, far under the smallest subnormal
  const std::int64_t e1 = e / 2;  // both halves in [-1022, 0]
  return (a * pow2(e1)) * (b * pow2(e - e1));
}

}  // namespace scaled

}  // namespace diffci

#endif  // KERNEL_SCALED_DOUBLE_H_
