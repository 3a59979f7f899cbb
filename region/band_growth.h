#ifndef REGION_BAND_GROWTH_H_
#define REGION_BAND_GROWTH_H_

namespace diffci {

struct GrowthScratch;
struct PointFactors;

// The growth in order of point j (see grow_in_order) from the peaks m1 and
// m2 of its factors growth->point1 and growth->point2 (see factor_peak;
// false, having decided nothing, where either is -1), band by band: the
// probabilities are collected as the walks from the peak column reach
// them, one band of probabilities at a time, from the largest down. A band
// whose sum leaves the growth's sum surely below the level is taken whole;
// the band where it may reach the level is sorted (sort_band, in about
// 2^spread buckets per value, spread 0..MOST_SPREAD) and searched by
// bounded sums; where those leave it open, the growth with every sum
// decides. The walks read the factors only while the products reach a
// band's floor, which is positive, so they stop at the first +0 beyond the
// factors' support: at most eight past it, as a walk reads eight at a
// time. Writes the largest factors and peaks and the cells as
// grow_in_order does.
bool grow_by_bands(PointFactors* factors, int j, double level, GrowthScratch* growth, int spread, int m1, int m2);

// grow_by_bands with every partial sum of the growth formed, in its order,
// as it adds the cells: the straightforward form, which decides where the
// bounds do not.
bool grow_by_bands_summing_each(PointFactors* factors, int j, double level, GrowthScratch* growth, int spread, int m1,
                                int m2);

}  // namespace diffci

#endif  // REGION_BAND_GROWTH_H_
