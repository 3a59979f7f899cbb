#ifndef KERNEL_DOUBLE_DOUBLE_H_
#define KERNEL_DOUBLE_DOUBLE_H_

#include <cmath>

// Error-free transformations and double-double arithmetic: a value is the
// unevaluated sum hi + lo of two doubles with |lo| <= ulp(hi) / 2. Only the
// correctly rounded functions use them, and only as a fast first try whose
// error bound decides whether a slower exact evaluation is needed, so the
// results never depend on whether the machine has a fused multiply-add.

namespace dd {

struct Pair {
  double hi;
  double lo;
};

// s + e = a + b exactly, whatever the magnitudes (Knuth).
inline Pair two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  const double e = (a - (s - bb)) + (b - bb);
  return {s, e};
}

// s + e = a + b exactly, for |a| >= |b| or a = 0 (Dekker).
inline Pair fast_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// p + e = a * b exactly, barring overflow and underflow of the parts.
inline Pair two_prod(double a, double b) {
#if defined(__FMA__) || defined(__FP_FAST_FMA)
  const double p = a * b;
  return {p, std::fma(a, b, -p)};
#else
  // Veltkamp's split into 26 and 27 bits, then Dekker's product.
  constexpr double SPLITTER = 134217729.0;  // 2^27 + 1
  const double ca = SPLITTER * a;
  const double ah = ca - (ca - a);
  const double al = a - ah;
  const double cb = SPLITTER * b;
  const double bh = cb - (cb - b);
  const double bl = b - bh;
  const double p = a * b;
  const double e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
  return {p, e};
#endif
}

// x * b for a double b: relative error below 2^-104.
inline Pair mul(Pair x, double b) {
  const Pair p = two_prod(x.hi, b);
  return fast_two_sum(p.hi, p.lo + x.lo * b);
}

// x * y: relative error below 2^-103.
inline Pair mul(Pair x, Pair y) {
  const Pair p = two_prod(x.hi, y.hi);
  return fast_two_sum(p.hi, p.lo + (x.hi * y.lo + x.lo * y.hi));
}

// x + y: error below 2^-104 |x + y| plus 2^-105 (|x| + |y|).
inline Pair add(Pair x, Pair y) {
  const Pair s = two_sum(x.hi, y.hi);
  const Pair t = two_sum(x.lo, y.lo);
  const Pair u = fast_two_sum(s.hi, s.lo + t.hi);
  return fast_two_sum(u.hi, u.lo + t.lo);
}

inline Pair add(Pair x, double b) {
  const Pair s = two_sum(x.hi, b);
  return fast_two_sum(s.hi, s.lo + x.lo);
}

// a / b for doubles: relative error below 2^-104.
inline Pair div(double a, double b) {
  const double q = a / b;
  const Pair p = two_prod(q, b);
  const double r = ((a - p.hi) - p.lo) / b;
  return fast_two_sum(q, r);
}

// a / y for a double a: relative error below 2^-102.
inline Pair div(double a, Pair y) {
  const double q1 = a / y.hi;
  const Pair p = two_prod(q1, y.hi);
  const double r = ((a - p.hi) - p.lo) - q1 * y.lo;
  return fast_two_sum(q1, r / y.hi);
}

}  // namespace dd

#endif  // KERNEL_DOUBLE_DOUBLE_H_
