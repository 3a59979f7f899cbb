#ifndef REGION_THRESHOLD_GROWTH_H_
#define REGION_THRESHOLD_GROWTH_H_

namespace diffci {

struct GrowthScratch;
struct PointFactors;

// What the growth by thresholds made of a point.
enum class ThresholdGrowth {
  TAKEN,      // the cells are in growth->local_runs
  DECLINED,   // grow_in_order's answer is false
  UNDECIDED,  // the bounds left it open: the growth with every sum decides
};

// The growth in order of point j (see grow_in_order) from the peaks m1 and
// m2 of its factors, growth->point1 and growth->point2 (both >= 0; the
// factors rise to them and fall), which are +0 outside rows lo1..hi1 and
// columns lo2..hi2 and are read only there. It never sorts more than a
// narrow band of the probabilities: it bounds the sum of all cells down to
// a threshold from the sums of each arm's factors (see threshold_growth.cpp)
// and closes in on the threshold where the growth reaches the level.
// Writes the largest factors and peaks as grow_in_order does.
ThresholdGrowth grow_by_thresholds(PointFactors* factors, int j, double level, GrowthScratch* growth, int m1, int m2,
                                   int lo1, int hi1, int lo2, int hi2);

}  // namespace diffci

#endif  // REGION_THRESHOLD_GROWTH_H_
