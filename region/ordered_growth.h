#ifndef REGION_ORDERED_GROWTH_H_
#define REGION_ORDERED_GROWTH_H_

namespace diffci {

struct GrowthScratch;
struct PointFactors;

// The greedy local region of nuisance point j (see grow_along_frontier),
// found without following the frontier where the factors allow it.
//
// When both arms' factors are finite and rise to a peak and then fall (ties
// allowed), every cell can be joined to the most probable cells by a path of
// neighbours whose probabilities never fall, because rounding is monotone.
// The greedy growth then always takes a cell whose probability is the
// largest of all cells still outside, so it adds the probabilities of the
// lattice in falling order: the number of cells it takes, and their sum in
// its order, follow from the sorted probabilities alone. Which cells it
// takes is decided too unless cells of the last probability taken are left
// out; only then does the order among equals matter.
//
// Returns false, having decided nothing, where the factors are not of that
// shape, where the last probability is shared by a cell left out, or where
// the level cannot be reached; otherwise leaves the cells in
// growth->local_runs, row by row, as runs of a row (the cells of a row down
// to any probability are one run about the peak column), and the largest
// factors and their first positions in factors->top1[j], top2[j], peak1[j]
// and peak2[j]. Reads growth->point1 and growth->point2, the factors of
// point j side by side.
//
// The probabilities are sorted in bands, each in about 2^spread buckets per
// value it holds (spread 0..3); how many changes no result, only the time.
// The first form takes the number that suits most designs.
bool grow_in_order(PointFactors* factors, int j, double level, GrowthScratch* growth);
bool grow_in_order(PointFactors* factors, int j, double level, GrowthScratch* growth, int spread);

// The columns lo..hi of each arm outside which its factors are +0.
struct FactorSupport {
  int lo1, hi1;
  int lo2, hi2;
};

// grow_in_order where the factors of point j are +0 outside `support`
// (not checked), with the same results; reads growth->point1 only at 0 and
// within lo1 - 8 .. hi1 + 8, and growth->point2 likewise.
bool grow_in_order(PointFactors* factors, int j, double level, GrowthScratch* growth, const FactorSupport& support);

// The first largest of f[0..n] when every value is finite and not negative
// and the values rise to it and then fall (ties allowed); -1 otherwise.
int factor_peak(const double* f, int n);

// factor_peak(f, n) where f[x] is +0 for every x outside lo..hi (not
// checked); reads f[0] and f[lo..hi] alone.
int factor_peak_within(const double* f, int n, int lo, int hi);

}  // namespace diffci

#endif  // REGION_ORDERED_GROWTH_H_
