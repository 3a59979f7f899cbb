#ifndef TESTS_MPFR_ORACLE_H_
#define TESTS_MPFR_ORACLE_H_

// The kernel's functions as MPFR computes them, correctly rounded to nearest
// (ties to even) at 53 bits: the oracle of the kernel's tests, never linked
// into the program. binary64 results honour subnormals; scaled results have
// MPFR's own (practically unbounded) exponent range.

#include <mpfr.h>

#include <cmath>
#include <cstdint>

#include "kernel/factutil.h"
#include "kernel/scaled_double.h"

namespace oracle {

// MPFR's exponent range for one scope: binary64's with subnormals, or the
// widest.
class ExponentRange {
 public:
  explicit ExponentRange(bool binary64) : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    if (binary64) {
      mpfr_set_emin(-1073);
      mpfr_set_emax(1024);
    } else {
      mpfr_set_emin(mpfr_get_emin_min());
      mpfr_set_emax(mpfr_get_emax_max());
    }
  }
  ~ExponentRange() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }
  ExponentRange(const ExponentRange&) = delete;
  ExponentRange& operator=(const ExponentRange&) = delete;

 private:
  mpfr_exp_t emin_, emax_;
};

class Number {
 public:
  Number() { mpfr_init2(v_, 53); }
  ~Number() { mpfr_clear(v_); }
  Number(const Number&) = delete;
  Number& operator=(const Number&) = delete;
  mpfr_ptr get() { return v_; }
  mpfr_srcptr get() const { return v_; }

 private:
  mpfr_t v_;
};

inline double to_double(Number& r, int ternary) {
  ternary = mpfr_subnormalize(r.get(), ternary, MPFR_RNDN);
  (void)ternary;
  return mpfr_get_d(r.get(), MPFR_RNDN);
}

inline ScaledDouble to_scaled(const Number& r) {
  if (mpfr_zero_p(r.get())) return {mpfr_signbit(r.get()) ? -0.0 : 0.0, 0};
  long e;
  const double d = mpfr_get_d_2exp(&e, r.get(), MPFR_RNDN);  // exact: 53 bits, |d| in [0.5, 1)
  return {2.0 * d, static_cast<std::int64_t>(e) - 1};
}

// The following need the matching ExponentRange in force.
inline double log(double x) {
  Number a, r;
  mpfr_set_d(a.get(), x, MPFR_RNDN);
  return to_double(r, mpfr_log(r.get(), a.get(), MPFR_RNDN));
}
inline double exp(double y) {
  Number a, r;
  mpfr_set_d(a.get(), y, MPFR_RNDN);
  return to_double(r, mpfr_exp(r.get(), a.get(), MPFR_RNDN));
}
inline double pow(double base, unsigned long k) {
  Number a, r;
  mpfr_set_d(a.get(), base, MPFR_RNDN);
  return to_double(r, mpfr_pow_ui(r.get(), a.get(), k, MPFR_RNDN));
}
inline ScaledDouble exp_scaled(double y) {
  Number a, r;
  mpfr_set_d(a.get(), y, MPFR_RNDN);
  mpfr_exp(r.get(), a.get(), MPFR_RNDN);
  return to_scaled(r);
}
inline ScaledDouble pow_scaled(double base, unsigned long k) {
  Number a, r;
  mpfr_set_d(a.get(), base, MPFR_RNDN);
  mpfr_pow_ui(r.get(), a.get(), k, MPFR_RNDN);
  return to_scaled(r);
}

// binomial_pmf evaluated in its order on MPFR's functions alone: the
// log-factorials from MPFR's log, exp and the powers at 53 bits with an
// unbounded exponent, the products rounded to 53 bits and the last one into
// binary64. Needs no exponent range in force.
double binomial_pmf(int n, double p, int x);

bool same_bits(double a, double b);
bool same_bits(const ScaledDouble& a, const ScaledDouble& b);

}  // namespace oracle

#endif  // TESTS_MPFR_ORACLE_H_
