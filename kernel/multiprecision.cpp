/*
 * Keeps a whole number as a vector of 32-bit limbs with no zero limb at the top, computes on it
 * exactly, and rounds it, scaled by a power of two, to at most 53 bits. The operations that could
 * leave zero limbs on top end by trimming them, and the next ones rely on that. round_exact reads
 * single bits and bit ranges of a Natural and reduces the result to an odd m and an exponent t.
 * round_bracket compares two such results, and to_double turns one into a double.
 */
#include "kernel/multiprecision.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace mp {

Natural::Natural(std::uint64_t v) {
  while (v != 0) {
    limbs_.push_back(static_cast<std::uint32_t>(v));
    v >>= 32;
  }
}

// Gives each value one representation, with zero as the empty vector. compare orders by limb count
// first and bit_length looks only at the last limb, so both would be wrong with a zero limb on
// top.
void Natural::trim() {
  while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
}

std::int64_t Natural::bit_length() const {
  if (limbs_.empty()) return 0;
  std::uint32_t top = limbs_.back();
  // The limbs below the top one count in full: 2^32 is stored as {0, 1} and gives 32 + 1 = 33.
  std::int64_t bits = static_cast<std::int64_t>(limbs_.size() - 1) * 32;
  while (top != 0) {
    ++bits;
    top >>= 1;
  }
  return bits;
}

bool Natural::bit(std::int64_t i) const {
  if (i < 0) return false;
  const std::size_t limb = static_cast<std::size_t>(i / 32);
  if (limb >= limbs_.size()) return false;
  return (limbs_[limb] >> (i % 32)) & 1u;
}

bool Natural::low_bits_zero(std::int64_t i) const {
  if (i <= 0) return true;
  const std::size_t whole = static_cast<std::size_t>(i / 32);
  for (std::size_t k = 0; k < whole && k < limbs_.size(); ++k) {
    if (limbs_[k] != 0) return false;
  }
  const int rest = static_cast<int>(i % 32);
  if (rest == 0 || whole >= limbs_.size()) return true;
  return (limbs_[whole] & ((1u << rest) - 1u)) == 0;
}

std::uint64_t Natural::bits_at(std::int64_t i) const {
  std::uint64_t v = 0;
  for (int b = 63; b >= 0; --b) v = (v << 1) | (bit(i + b) ? 1u : 0u);
  return v;
}

Natural& Natural::operator+=(const Natural& b) {
  if (limbs_.size() < b.limbs_.size()) limbs_.resize(b.limbs_.size(), 0);
  std::uint64_t carry = 0;
  for (std::size_t k = 0; k < limbs_.size(); ++k) {
    // At most 2 * (2^32 - 1) + 1, so the 64-bit sum cannot overflow and the carry is 0 or 1.
    const std::uint64_t s = carry + limbs_[k] + (k < b.limbs_.size() ? b.limbs_[k] : 0u);
    limbs_[k] = static_cast<std::uint32_t>(s);
    carry = s >> 32;
  }
  if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  return *this;
}

Natural& Natural::operator-=(const Natural& b) {
  assert(compare(*this, b) >= 0);
  std::int64_t borrow = 0;
  for (std::size_t k = 0; k < limbs_.size(); ++k) {
    std::int64_t d = static_cast<std::int64_t>(limbs_[k]) - borrow - (k < b.limbs_.size() ? b.limbs_[k] : 0u);
    borrow = d < 0 ? 1 : 0;
    // Borrows 2^32 from the next limb: {0, 1} - {1} gives 2^32 - 1 in the low limb and 0 above it,
    // which trim then removes.
    if (d < 0) d += (std::int64_t{1} << 32);
    limbs_[k] = static_cast<std::uint32_t>(d);
  }
  trim();
  return *this;
}

Natural& Natural::shift_left(std::int64_t bits) {
  // A negative count shifts the other way, here and in shift_right.
  if (limbs_.empty() || bits <= 0) return bits < 0 ? shift_right(-bits) : *this;
  const std::size_t whole = static_cast<std::size_t>(bits / 32);
  const int rest = static_cast<int>(bits % 32);
  // One limb more than the whole-limb shift needs, for the bits pushed out of the top limb.
  std::vector<std::uint32_t> out(limbs_.size() + whole + 1, 0);
  for (std::size_t k = 0; k < limbs_.size(); ++k) {
    const std::uint64_t v = static_cast<std::uint64_t>(limbs_[k]) << rest;
    out[k + whole] |= static_cast<std::uint32_t>(v);
    // The high part shares its limb with the low part of the next k, hence the or.
    out[k + whole + 1] |= static_cast<std::uint32_t>(v >> 32);
  }
  limbs_.swap(out);
  trim();
  return *this;
}

Natural& Natural::shift_right(std::int64_t bits) {
  if (bits <= 0) return bits < 0 ? shift_left(-bits) : *this;
  const std::size_t whole = static_cast<std::size_t>(bits / 32);
  const int rest = static_cast<int>(bits % 32);
  if (whole >= limbs_.size()) {
    limbs_.clear();
    return *this;
  }
  std::vector<std::uint32_t> out(limbs_.size() - whole, 0);
  for (std::size_t k = 0; k < out.size(); ++k) {
    std::uint64_t v = limbs_[k + whole];
    if (k + whole + 1 < limbs_.size()) v |= static_cast<std::uint64_t>(limbs_[k + whole + 1]) << 32;
    out[k] = static_cast<std::uint32_t>(v >> rest);
  }
  limbs_.swap(out);
  trim();
  return *this;
}

Natural& Natural::mul_small(std::uint32_t m) {
  std::uint64_t carry = 0;
  for (auto& limb : limbs_) {
    const std::uint64_t v = static_cast<std::uint64_t>(limb) * m + carry;
    limb = static_cast<std::uint32_t>(v);
    carry = v >> 32;
  }
  if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  trim();
  return *this;
}

Natural& Natural::div_small(std::uint32_t d) {
  assert(d != 0);
  std::uint64_t rem = 0;
  for (std::size_t k = limbs_.size(); k-- > 0;) {
    const std::uint64_t v = (rem << 32) | limbs_[k];
    // rem < d, so the quotient of each step fits in 32 bits.
    limbs_[k] = static_cast<std::uint32_t>(v / d);
    rem = v % d;
  }
  trim();
  return *this;
}

Natural operator*(const Natural& a, const Natural& b) {
  Natural r;
  if (a.limbs_.empty() || b.limbs_.empty()) return r;
  r.limbs_.assign(a.limbs_.size() + b.limbs_.size(), 0);
  for (std::size_t i = 0; i < a.limbs_.size(); ++i) {
    std::uint64_t carry = 0;
    const std::uint64_t ai = a.limbs_[i];
    for (std::size_t j = 0; j < b.limbs_.size(); ++j) {
      // The largest value is (2^32 - 1)^2 + 2 * (2^32 - 1) = 2^64 - 1, which just fits.
      const std::uint64_t v = ai * b.limbs_[j] + r.limbs_[i + j] + carry;
      r.limbs_[i + j] = static_cast<std::uint32_t>(v);
      carry = v >> 32;
    }
    // Earlier rows end one limb lower, so this limb is still zero and can be assigned.
    r.limbs_[i + b.limbs_.size()] = static_cast<std::uint32_t>(carry);
  }
  r.trim();
  return r;
}

int compare(const Natural& a, const Natural& b) {
  if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
  for (std::size_t k = a.limbs_.size(); k-- > 0;) {
    if (a.limbs_[k] != b.limbs_[k]) return a.limbs_[k] < b.limbs_[k] ? -1 : 1;
  }
  return 0;
}

Natural Natural::power_of_two(std::int64_t bits) {
  Natural r(1);
  r.shift_left(bits);
  return r;
}

Rounded round_exact(const Natural& x, std::int64_t s, bool negative, Format format) {
  Rounded r;
  r.negative = negative;
  if (x.is_zero()) return r;
  const std::int64_t length = x.bit_length();
  const std::int64_t top = length - 1 + s;  // x * 2^s lies in [2^top, 2^(top + 1))
  // Bits kept: 53, fewer below the normal range of binary64.
  std::int64_t keep = 53;
  // Holds the last kept bit at 2^-1074: top = -1023 keeps 52 bits, top = -1074 keeps one. At top =
  // -1075 none is kept, but the value can still round up to 2^-1074.
  if (format == Format::binary64 && top < -1022) keep = top + 1075;
  if (keep < 0) return r;  // below half the smallest subnormal
  const std::int64_t drop = length - keep;  // bits of x below the last kept one
  std::uint64_t m;
  std::int64_t t;
  // Every bit of x fits, so the result is exact and x is only moved up to fill the kept width.
  if (drop <= 0) {
    m = x.bits_at(0) << (-drop);
    t = s + drop;
  } else {
    m = keep == 0 ? 0 : x.bits_at(drop) & ((std::uint64_t{1} << keep) - 1u);
    t = s + drop;
    // Round half to even on the dropped bits.
    const bool half = x.bit(drop - 1);
    const bool rest = !x.low_bits_zero(drop - 1);
    // With s = 0, 2^53 + 1 is a tie with m even and falls to 2^53, while 2^53 + 3 is a tie with m
    // odd and rises to 2^53 + 4.
    if (half && (rest || (m & 1u))) ++m;
  }
  if (m == 0) {
    r.t = 0;
    return r;
  }
  // Makes m odd, as the comparison of Rounded values needs. It also absorbs a carry out of the
  // kept bits: m = 2^53 becomes 1 with t raised by 53.
  while ((m & 1u) == 0) {
    m >>= 1;
    ++t;
  }
  r.m = m;
  r.t = t;
  return r;
}

bool round_bracket(const Natural& lo, const Natural& hi, std::int64_t s, bool negative, Format format,
                   Rounded* out) {
  assert(lo <= hi);
  // Rounding is monotone: when both ends round alike, so does all between.
  const Rounded a = round_exact(lo, s, negative, format);
  const Rounded b = round_exact(hi, s, negative, format);
  // On false, *out is left unwritten.
  if (a != b) return false;
  *out = a;
  return true;
}

double to_double(const Rounded& r) {
  // m < 2^53 is exact; the scaling by 2^t is exact because the rounded value
  // is representable. Scaled in two steps so no intermediate leaves the range.
  double v = static_cast<double>(r.m);
  std::int64_t t = r.t;
  while (t > 0) {
    const int step = static_cast<int>(std::min<std::int64_t>(t, 1000));
    v = std::ldexp(v, step);
    t -= step;
  }
  while (t < 0) {
    const int step = static_cast<int>(std::max<std::int64_t>(t, -1000));
    v = std::ldexp(v, step);
    t -= step;
  }
  // The sign goes on last, so a negative zero comes out as -0.0.
  return r.negative ? -v : v;
}

}  // namespace mp
