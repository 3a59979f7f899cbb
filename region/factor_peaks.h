#ifndef REGION_FACTOR_PEAKS_H_
#define REGION_FACTOR_PEAKS_H_

namespace diffci {

// The first largest of f[0..n] when every value is finite and not negative
// and the values rise to it and then fall (ties allowed); -1 otherwise.
// The growth in order takes a point's factors only where both arms have
// that shape.
int factor_peak(const double* f, int n);

// factor_peak(f, n) for f equal to row on lo..hi and +0 at every other x
// (not checked; 0 <= lo, hi <= n), reading row[lo..hi] alone and copying
// it to to[lo..hi].
int copy_factor_peak(const double* row, int lo, int hi, double* to);

}  // namespace diffci

#endif  // REGION_FACTOR_PEAKS_H_
