#ifndef KERNEL_BINOMIAL_LANES_H_
#define KERNEL_BINOMIAL_LANES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/scaled_double.h"

namespace diffci {

// The binomial rows of up to BINOMIAL_LANES probabilities of one n side by
// side, as a table of factors lays them out: row l at out[x * stride + l].
constexpr int BINOMIAL_LANES = 4;

// What binomial_rows_in_lanes works in, kept by its caller between calls.
struct BinomialLaneScratch {
  std::vector<ScaledDouble> p_powers;
  std::vector<ScaledDouble> q_powers;
  std::vector<double> mantissas;
  std::vector<std::int64_t> exponents;
};

// For l < lanes (1..BINOMIAL_LANES) and x = 0..n: out[x * stride + l] is
// entry x of the row binomial_row_within(n, lo[l], hi[l], ...) makes from
// the powers of p[l] and 1 - p[l] (power_table) and choose (as
// binomial_coefficients gives it), bit for bit; so it is binomial_pmf(n,
// p[l], x) wherever that is +0 outside lo[l]..hi[l], as on the range of
// binomial_support. Requires 0 <= lo[l] <= hi[l] <= n; writes no other
// entry of out.
void binomial_rows_in_lanes(int n, int lanes, const double* p, const int* lo, const int* hi,
                            const ScaledDouble* choose, double* out, std::size_t stride,
                            BinomialLaneScratch* scratch);

// The same table where lane l of out already holds +0 outside
// was_lo[l]..was_hi[l] (none where was_lo[l] > was_hi[l]): the entries
// that would be written +0 outside those ranges are not written. Unless
// rows is nullptr, also each lane's entries lo[l]..hi[l] in a row of its
// own: rows[l * row_stride + x] is out[x * stride + l] there (the same
// value stored twice); other entries x in 0..n of those rows may be written
// with any value.
void binomial_rows_over_lanes(int n, int lanes, const double* p, const int* lo, const int* hi, const int* was_lo,
                              const int* was_hi, const ScaledDouble* choose, double* out, std::size_t stride,
                              double* rows, std::size_t row_stride, BinomialLaneScratch* scratch);

// The same rows lane by lane through power_table and binomial_row_within:
// the straightforward form the tests compare with, and the one for rows
// made one at a time or where AVX2 is missing.
void binomial_rows_one_by_one(int n, int lanes, const double* p, const int* lo, const int* hi,
                              const ScaledDouble* choose, double* out, std::size_t stride,
                              BinomialLaneScratch* scratch);

}  // namespace diffci

#endif  // KERNEL_BINOMIAL_LANES_H_
