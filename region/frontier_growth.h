#ifndef REGION_FRONTIER_GROWTH_H_
#define REGION_FRONTIER_GROWTH_H_

namespace diffci {

struct DeltaWorkspace;

// The greedy local region of nuisance point j, grown from the first most
// probable cell in scan order by taking, step by step, the most probable
// cell that touches it across an edge (ties to the cell met first when the
// inside cells are scanned in order, each looking left, up, right, down),
// until the cells taken hold the level. Reads ws->point1 and ws->point2, the
// factors of the point; leaves the cells in ws->local_cells and the largest
// factors in ws->top1[j] and ws->top2[j].
void grow_along_frontier(DeltaWorkspace* ws, int j);

}  // namespace diffci

#endif  // REGION_FRONTIER_GROWTH_H_
