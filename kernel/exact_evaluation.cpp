#include "kernel/exact_evaluation.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <vector>

namespace mp {

namespace {

// |v| = m * 2^e with m an integer below 2^53 (v finite, not zero).
void decompose(double v, std::uint64_t* m, std::int64_t* e) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const std::int64_t biased = static_cast<std::int64_t>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1u);
  if (biased == 0) {
    *m = fraction;
    *e = -1074;
  } else {
    *m = fraction | (std::uint64_t{1} << 52);
    *e = biased - 1075;
  }
}

Natural from_shifted(std::uint64_t m, std::int64_t shift) {
  Natural x(m);
  x.shift_left(shift);
  return x;
}

// ln 2 * 2^F from above and below: sum_{i >= 1} 2^-i / i, each term cut to
// F bits (error below one unit each), the tail past i = F below one unit.
// So ln 2 * 2^F lies in [result, result + F + 2].
Natural ln2_fixed(std::int64_t F) {
  Natural sum;
  for (std::int64_t i = 1; i <= F; ++i) {
    Natural term = Natural::power_of_two(F - i);
    term.div_small(static_cast<std::uint32_t>(i));
    sum += term;
  }
  return sum;
}

// a - b for a, b >= 0 as magnitude and sign.
struct Signed {
  Natural mag;
  bool negative = false;
};

Signed difference(const Natural& a, const Natural& b) {
  Signed s;
  if (b <= a) {
    s.mag = a;
    s.mag -= b;
  } else {
    s.mag = b;
    s.mag -= a;
    s.negative = true;
  }
  return s;
}

// Lower bound of sum_{i <= I} r^i / i! at F bits (every term cut down, so
// the sum is below exp(r)); *terms is the number of terms that were summed.
// For 0 <= r < 1 the computed terms fall short of the true ones by at most
// 2i units, and the terms dropped at the end sum to at most 4I units, so
// exp(r) * 2^F lies in [sum, sum + I (I + 1) + 4 I + 4].
Natural taylor_exp(const Natural& r, std::int64_t F, std::int64_t* terms) {
  Natural sum = Natural::power_of_two(F);
  Natural term = Natural::power_of_two(F);
  std::int64_t i = 0;
  while (!term.is_zero()) {
    ++i;
    term = term * r;
    term.shift_right(F);
    term.div_small(static_cast<std::uint32_t>(i));
    sum += term;
  }
  *terms = i;
  return sum;
}

Natural small(std::uint64_t v) { return Natural(v); }

}  // namespace

Rounded exact_power(double base, std::int64_t k, Format format) {
  assert(k >= 0 && std::isfinite(base));
  const bool negative = std::signbit(base) && (k % 2 == 1);
  if (k == 0) return round_exact(small(1), 0, false, format);
  if (base == 0.0) return round_exact(Natural(), 0, negative, format);
  std::uint64_t m;
  std::int64_t e;
  decompose(base, &m, &e);
  while ((m & 1u) == 0) {
    m >>= 1;
    ++e;
  }
  const Natural mm(m);
  // Bits of m^k: the exact power fits in `exact_bits`.
  const std::int64_t exact_bits = small(m).bit_length() * k;
  int top = 63;
  while (((static_cast<std::uint64_t>(k) >> top) & 1u) == 0) --top;
  for (std::int64_t width = 192;; width *= 2) {
    const bool exact = width >= exact_bits + 64;
    // Left-to-right binary powering, each result cut to `width` bits (the
    // cuts only lower it). A cut loses under 2^(2 - width) of the value;
    // the shortfall is tracked as true / computed <= 1 + a 2^(2 - width).
    Natural c(1);
    std::int64_t shift = 0;  // the value is c * 2^shift * 2^(e k)
    double a = 0.0;
    auto trim = [&]() {
      const std::int64_t excess = c.bit_length() - width;
      if (excess > 0 && !exact) {
        if (!c.low_bits_zero(excess)) a = (a + 1.0) * (1.0 + 0x1p-40);
        c.shift_right(excess);
        shift += excess;
      }
    };
    for (int b = top; b >= 0; --b) {
      if (b != top) {
        c = c * c;
        shift *= 2;
        // (1 + a u)^2 = 1 + (2a + a^2 u) u, and a^2 u <= a^2 2^-190.
        a = (2.0 * a + a * a * 0x1p-190) * (1.0 + 0x1p-40);
        trim();
      }
      if ((static_cast<std::uint64_t>(k) >> b) & 1u) {
        if (b != top) {
          c = c * mm;
          trim();
        } else {
          c = mm;
        }
      }
    }
    const std::int64_t s = shift + e * k;
    if (a == 0.0) return round_exact(c, s, negative, format);
    // hi = c (1 + a 2^(2 - width)) rounded up: a < 2^qa, so c + (c >> (width
    // - 2 - qa)) + 1 is at least that.
    int qa;
    std::frexp(a, &qa);
    Natural hi = c;
    Natural add = c;
    add.shift_right(width - 2 - qa);
    hi += add;
    hi += small(1);
    Rounded r;
    if (round_bracket(c, hi, s, negative, format, &r)) return r;
  }
}

Rounded exact_exp(double y, Format format) {
  assert(std::isfinite(y) && std::fabs(y) < 2147483648.0);
  if (y == 0.0) return round_exact(small(1), 0, false, format);
  // |y| < 2^-60: exp(y) lies within 2^-59 of 1, closer than the midpoints
  // next to 1 (1 + 2^-53 above, 1 - 2^-54 below).
  if (std::fabs(y) < 0x1p-60) return round_exact(small(1), 0, false, format);
  std::uint64_t my;
  std::int64_t ey;
  decompose(y, &my, &ey);
  const bool y_negative = y < 0.0;
  for (std::int64_t F = 192;; F *= 2) {
    const Natural Y = from_shifted(my, ey + F);  // |y| 2^F exactly (ey >= -113)
    const Natural L = ln2_fixed(F);
    const Natural L_error = small(static_cast<std::uint64_t>(F + 2));
    // exp(y) = 2^k exp(y - k ln 2) with 0 <= y - k ln 2 < 1.
    std::int64_t k = static_cast<std::int64_t>(std::floor(y / 0.6931471805599453));
    Natural r_lo, r_hi;
    for (;;) {
      const std::uint64_t ak = static_cast<std::uint64_t>(k < 0 ? -k : k);
      Natural kl = L;
      Natural kl_error = L_error;
      kl.mul_small(static_cast<std::uint32_t>(ak & 0xffffffffu));
      kl_error.mul_small(static_cast<std::uint32_t>(ak & 0xffffffffu));
      // y - k ln 2 with k ln 2 in [kl, kl + kl_error] when k >= 0, and
      // -|k| ln 2 in [-(kl + kl_error), -kl] when k < 0.
      Signed lo, hi;
      if (k >= 0) {
        Natural kl_up = kl;
        kl_up += kl_error;
        lo = y_negative ? Signed{kl_up, true} : difference(Y, kl_up);
        hi = y_negative ? Signed{kl, true} : difference(Y, kl);
        if (y_negative) {
          lo.mag += Y;
          hi.mag += Y;
        }
      } else {
        Natural kl_up = kl;
        kl_up += kl_error;
        lo = y_negative ? difference(kl, Y) : Signed{kl, false};
        hi = y_negative ? difference(kl_up, Y) : Signed{kl_up, false};
        if (!y_negative) {
          lo.mag += Y;
          hi.mag += Y;
        }
      }
      if (lo.negative && !lo.mag.is_zero()) {
        --k;
        continue;
      }
      if (hi.mag.bit_length() > F) {
        ++k;
        continue;
      }
      r_lo = lo.negative ? Natural() : lo.mag;
      r_hi = hi.mag;
      break;
    }
    std::int64_t terms_lo = 0, terms_hi = 0;
    const Natural s_lo = taylor_exp(r_lo, F, &terms_lo);
    Natural s_hi = taylor_exp(r_hi, F, &terms_hi);
    s_hi += small(static_cast<std::uint64_t>(terms_hi * (terms_hi + 1) + 4 * terms_hi + 4));
    Rounded r;
    if (round_bracket(s_lo, s_hi, k - F, false, format, &r)) return r;
  }
}

Rounded exact_log(double x) {
  assert(std::isfinite(x) && x > 0.0);
  std::uint64_t m;
  std::int64_t e;
  decompose(x, &m, &e);
  // x = (m / 2^52) 2^(e + 52) with m / 2^52 in [1, 2) after normalising.
  while (m < (std::uint64_t{1} << 52)) {
    m <<= 1;
    --e;
  }
  e += 52;
  if (m == (std::uint64_t{1} << 52) && e == 0) return round_exact(Natural(), 0, false, Format::binary64);
  for (std::int64_t F = 192;; F *= 2) {
    const Natural M = from_shifted(m, F - 52);  // the mantissa * 2^F, exactly
    // log of the mantissa by pseudo-division: factors (1 + 2^-i), each a
    // shift and an add, multiplied into P while P stays <= M. The logs of
    // the factors come from log(1 + z) = z - z^2 / 2 + z^3 / 3 - ..., every
    // term cut to F bits (one unit each) and the alternating tail below the
    // first dropped term (one unit).
    Natural P = Natural::power_of_two(F);
    Natural acc;
    std::uint64_t acc_error = 0;  // units of 2^-F
    std::uint64_t steps = 0;
    for (std::int64_t i = 1; i <= F; ++i) {
      Natural grown = P;
      Natural part = P;
      part.shift_right(i);
      grown += part;
      if (!(grown <= M)) continue;
      Natural pos, neg;
      std::uint64_t count = 0;
      for (std::int64_t j = 1; i * j <= F; ++j, ++count) {
        Natural term = Natural::power_of_two(F - i * j);
        term.div_small(static_cast<std::uint32_t>(j));
        (j % 2 == 1 ? pos : neg) += term;
      }
      pos -= neg;
      do {
        P = grown;
        acc += pos;
        acc_error += count + 1;
        ++steps;
        grown = P;
        part = P;
        part.shift_right(i);
        grown += part;
      } while (grown <= M);
    }
    // Each cut of P >> i loses under one unit, grown by later factors at
    // most 2.4 times: the true product exceeds P by at most 2.4 steps + 1
    // units, and M / P - 1 stays below 3 units. So the log of the mantissa
    // lies in [acc - acc_error - 3 steps - 2, acc + acc_error + 4].
    Natural lm_lo = acc;
    const Natural down = small(acc_error + 3 * steps + 2);
    if (down <= lm_lo) {
      lm_lo -= down;
    } else {
      lm_lo = Natural();
    }
    Natural lm_hi = acc;
    lm_hi += small(acc_error + 4);
    const Natural L = ln2_fixed(F);
    Natural L_hi = L;
    L_hi += small(static_cast<std::uint64_t>(F + 2));
    const std::uint64_t ae = static_cast<std::uint64_t>(e < 0 ? -e : e);
    Natural eL = L, eL_hi = L_hi;
    eL.mul_small(static_cast<std::uint32_t>(ae));
    eL_hi.mul_small(static_cast<std::uint32_t>(ae));
    Natural lo, hi;
    bool negative = false;
    if (e >= 0) {
      lo = eL;
      lo += lm_lo;
      hi = eL_hi;
      hi += lm_hi;
    } else {
      // log x = -(|e| ln 2 - log mantissa), the bracket taken by magnitude.
      negative = true;
      if (!(lm_hi <= eL)) continue;
      lo = eL;
      lo -= lm_hi;
      hi = eL_hi;
      hi -= lm_lo;
    }
    Rounded r;
    if (round_bracket(lo, hi, -F, negative, Format::binary64, &r)) return r;
  }
}

}  // namespace mp
