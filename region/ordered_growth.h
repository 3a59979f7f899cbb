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
// The peaks are found by factor_peak. Where the region is small the
// probabilities are collected band by band as the walks from the peak
// column reach them (grow_by_bands), a band whose sum leaves the growth's
// sum surely below the level taken whole, and the band where it may reach
// the level sorted and searched by bounded sums; where it is large, the
// growth goes by thresholds (grow_by_thresholds), sorting only the narrow
// band where the level is reached. Either forms every partial sum where
// its bounds leave the answer open. The bands are sorted in about 2^spread
// buckets per value they hold (spread 0..3); how many changes no result,
// only the time. The first form takes the number that suits most designs,
// and `form` picks the growth for the tests; each gives the same answer.
enum class GrowthForm { CHOSEN, BANDS, THRESHOLDS };
bool grow_in_order(PointFactors* factors, int j, double level, GrowthScratch* growth);
bool grow_in_order(PointFactors* factors, int j, double level, GrowthScratch* growth, int spread,
                   GrowthForm form = GrowthForm::CHOSEN);
// grow_in_order with every partial sum of the growth formed, in its order:
// the straightforward form the fast one is compared with.
bool grow_in_order_summing_each(PointFactors* factors, int j, double level, GrowthScratch* growth, int spread);

// grow_in_order of point j of the factor tables, whose factors are +0
// outside factors->support[j] (not checked), with the same results. Gathers what it
// reads into growth->point1 and growth->point2: x = 0 and x within eight of
// the support; where it returns false, maybe less.
bool grow_in_order_from_tables(PointFactors* factors, int j, double level, GrowthScratch* growth,
                               GrowthForm form = GrowthForm::CHOSEN);

}  // namespace diffci

#endif  // REGION_ORDERED_GROWTH_H_
