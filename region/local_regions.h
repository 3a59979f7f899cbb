#ifndef REGION_LOCAL_REGIONS_H_
#define REGION_LOCAL_REGIONS_H_

namespace diffci {

struct ConstraintPoints;
struct DeltaWorkspace;

// For every point j of `points` (at least one, at most MAX_POINT_COUNT),
// taken as nuisance point j = 0..nuisance_count: the binomial
// factors of its probability plane, the greedy local region grown from the
// most probable cell until it holds `level`, and the union of all of them in
// ws->region (each cell counts the local regions that hold it). Coverage is
// zeroed.
void build_local_regions(DeltaWorkspace* ws, const ConstraintPoints& points);

}  // namespace diffci

#endif  // REGION_LOCAL_REGIONS_H_
