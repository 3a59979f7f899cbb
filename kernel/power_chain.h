#ifndef KERNEL_POWER_CHAIN_H_
#define KERNEL_POWER_CHAIN_H_

#include <cmath>
#include <cstdint>

#include "kernel/double_double.h"
#include "kernel/scaled_double.h"

namespace diffci {

// The kernel's double-double powers with their error bounds, shared by the
// single powers and the rows of powers; not part of the kernel's face.
namespace power_chain {

// A double-double v with hi in [1, 2), |lo| <= ulp(hi) / 2 and relative
// error at most eps (so an absolute error below 2 eps) rounds to hi whenever
// |lo| + 2 eps stays below the distance from hi to the nearest midpoint:
// 2^-53 in [1, 2), but 2^-54 below hi = 1, where the spacing halves. The
// margin covers the rounding of the test itself.
constexpr double MARGIN = 1.0 - 0x1p-20;
inline bool decided(const dd::Pair& v, double eps) {
  const double limit = v.hi == 1.0 ? 0x1p-54 * MARGIN : 0x1p-53 * MARGIN;
  return std::fabs(v.lo) + 2.0 * eps < limit;
}

// |base| = mb 2^eb, mb in [1, 2); p holds mb^k 2^-E in [1, 2) with
// relative error at most eps.
struct PowerState {
  dd::Pair p{1.0, 0.0};
  std::int64_t E = 0;
  double eps = 0.0;
};

// Without a branch: whether a product reaches 2 follows no pattern the
// processor could predict, and scaling by 1 or 1/2 is exact either way.
inline void normalise(PowerState* s) {
  const bool halve = s->p.hi >= 2.0;
  const double scale = halve ? 0.5 : 1.0;
  s->p = {scale * s->p.hi, scale * s->p.lo};
  s->E += halve ? 1 : 0;
}

// The exact product a * b = p + e. Both forms give the same two doubles
// (for the mantissas in [1, 4) used here nothing overflows or underflows):
// Dekker's product everywhere, the fused multiply-add where the machine has
// one and the caller was compiled for it.
template <bool FMA>
inline dd::Pair exact_product(double a, double b) {
  if constexpr (FMA) {
    const double p = a * b;
    return {p, std::fma(a, b, -p)};
  } else {
    return dd::two_prod(a, b);
  }
}

// One multiplication by mb: relative error below 2^-104 more.
template <bool FMA = false>
inline void times_base(PowerState* s, double mb, std::int64_t eb) {
  const dd::Pair q = exact_product<FMA>(s->p.hi, mb);
  s->p = dd::fast_two_sum(q.hi, q.lo + s->p.lo * mb);
  s->E += eb;
  s->eps = s->eps + 0x1p-104 * (1.0 + s->eps);
  normalise(s);
}

// mb^k by left-to-right binary powering: a squaring doubles the relative
// error and adds below 2^-103.
template <bool FMA = false>
PowerState power_dd(double mb, std::int64_t eb, int k) {
  PowerState s;
  if (k == 0) return s;
  int top = 30;
  while (((k >> top) & 1) == 0) --top;
  s.p = {mb, 0.0};
  s.E = eb;
  for (int b = top - 1; b >= 0; --b) {
    const dd::Pair q = exact_product<FMA>(s.p.hi, s.p.hi);
    s.p = dd::fast_two_sum(q.hi, q.lo + (s.p.hi * s.p.lo + s.p.lo * s.p.hi));
    s.E *= 2;
    s.eps = (2.0 * s.eps + s.eps * s.eps + 0x1p-103) * (1.0 + 0x1p-50);
    normalise(&s);
    if ((k >> b) & 1) times_base<FMA>(&s, mb, eb);
  }
  return s;
}

// The states at first, first + step, ..., first + (count - 1) step: one
// binary powering for the first and for mb^step, then each by one
// double-double product from the one before. A product of values with
// relative errors e1 and e2 has error below e1 + e2 + e1 e2 plus 2^-103
// for the product's rounding, taken larger for the rounding of the bound.
template <bool FMA>
void power_starts(double mb, std::int64_t eb, int first, int step, int count, PowerState* out) {
  out[0] = power_dd<FMA>(mb, eb, first);
  if (count < 2) return;
  const PowerState by = power_dd<FMA>(mb, eb, step);
  for (int i = 1; i < count; ++i) {
    const PowerState& a = out[i - 1];
    PowerState s;
    const dd::Pair q = exact_product<FMA>(a.p.hi, by.p.hi);
    s.p = dd::fast_two_sum(q.hi, q.lo + (a.p.hi * by.p.lo + a.p.lo * by.p.hi));
    s.E = a.E + by.E;
    s.eps = (a.eps + by.eps + a.eps * by.eps + 0x1p-103) * (1.0 + 0x1p-50);
    normalise(&s);
    out[i] = s;
  }
}

// base^k where the value is fixed by definition (k = 0, base 0, +-1).
bool defined_power(double base, int k, ScaledDouble* out);

// base^k by the exact evaluation (counted as a fallback).
ScaledDouble exact_power_scaled(double base, int k);

bool is_normal_finite(double v);

}  // namespace power_chain

}  // namespace diffci

#endif  // KERNEL_POWER_CHAIN_H_
