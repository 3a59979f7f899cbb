#ifndef REGION_BOUNDED_SUMS_H_
#define REGION_BOUNDED_SUMS_H_

namespace diffci {

// The growth adds the probabilities one by one in falling order; its sum
// of the first n, P, and any other sum E of the same n positive values in
// doubles (another order, another tree of additions) both lie within
// gamma S of their exact sum S, gamma = (n - 1) u / (1 - (n - 1) u) with
// u = 2^-53. So P < E (1 + 2.1 n u) and P > E (1 - 2.1 n u); with
// c = n 2^-50 = 8 n u the two roundings of E (1 + c) and of E (1 - c)
// leave these bounds on the safe side. Exact for n below 2^40 (n is a
// whole number, held exactly).
inline bool surely_below(double estimate, double n, double level) { return estimate * (1.0 + n * 0x1p-50) < level; }
inline bool surely_reaches(double estimate, double n, double level) { return estimate * (1.0 - n * 0x1p-50) >= level; }

// Where the growth's sum reaches the level within a band of falling values.
enum class BandReach {
  BELOW,      // the whole band leaves the sum surely below the level
  REACHED,    // the sum surely reaches it at the value *taken - 1
  UNDECIDED,  // a partial sum lies within rounding of the level
};

// The band values[0..total), in falling order, after values whose sum in
// some order is *estimate and which with the bounds' slack make `counted`
// terms. The first partial sum not surely below the level must surely
// reach it; the sums do not fall, so where the fourth of four is surely
// below, so are the others. On BELOW *estimate is the sum with the whole
// band and *taken is total; on REACHED *taken counts the values taken.
inline BandReach reach_in_band(const double* values, int total, double counted, double level, double* estimate,
                               int* taken) {
  double e = *estimate;
  int t = 0;
  while (t + 4 <= total) {
    const double e4 = ((e + values[t]) + values[t + 1]) + (values[t + 2] + values[t + 3]);
    if (!surely_below(e4, counted + t + 4, level)) break;
    e = e4;
    t += 4;
  }
  BandReach reach = BandReach::BELOW;
  while (t < total) {
    const double e1 = e + values[t];
    ++t;
    if (!surely_below(e1, counted + t, level)) {
      reach = surely_reaches(e1, counted + t, level) ? BandReach::REACHED : BandReach::UNDECIDED;
      break;
    }
    e = e1;
  }
  *estimate = e;
  *taken = t;
  return reach;
}

}  // namespace diffci

#endif  // REGION_BOUNDED_SUMS_H_
