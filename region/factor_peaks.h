#ifndef REGION_FACTOR_PEAKS_H_
#define REGION_FACTOR_PEAKS_H_

#include <cstddef>

namespace diffci {

// The first largest of f[0..n] when every value is finite and not negative
// and the values rise to it and then fall (ties allowed); -1 otherwise.
// The growth in order takes a point's factors only where both arms have
// that shape.
int factor_peak(const double* f, int n);

// factor_peak(f, n) for f[x] = from[x * stride] where f[x] is +0 for every
// x outside lo..hi (not checked; 0 <= lo, hi <= n), reading f[lo..hi] alone
// and writing each to to[x] on the way; where it returns -1, maybe only
// some of them.
int gather_factor_peak(const double* from, std::size_t stride, int lo, int hi, double* to);

// gather_factor_peak(row, 1, lo, hi, to), writing all of to[lo..hi].
int copy_factor_peak(const double* row, int lo, int hi, double* to);

}  // namespace diffci

#endif  // REGION_FACTOR_PEAKS_H_
