#ifndef REGION_FRONTIER_GROWTH_H_
#define REGION_FRONTIER_GROWTH_H_

namespace diffci {

struct GrowthScratch;
struct PointFactors;

// The greedy local region of point j, grown from the first most probable
// cell in scan order by taking, step by step, the most probable cell that
// touches it across an edge (ties to the cell met first when the inside
// cells are scanned in order, each looking left, up, right, down), until the
// cells taken hold the level. Reads growth->point1 and growth->point2, the
// factors of the point side by side; leaves the cells in
// growth->local_cells, the largest factors in factors->top1[j] and
// factors->top2[j], and no peak (factors->peak1[j] = peak2[j] = -1).
void grow_along_frontier(PointFactors* factors, int j, double level, GrowthScratch* growth);

}  // namespace diffci

#endif  // REGION_FRONTIER_GROWTH_H_
