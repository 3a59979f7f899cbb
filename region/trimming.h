#ifndef REGION_TRIMMING_H_
#define REGION_TRIMMING_H_

namespace diffci {

struct DeltaWorkspace;

// Trims a prepared region pass by pass until no free cell is left: the
// endgame step, the single-cell removal, the re-fix of every cell that could
// no longer leave, the recount. Every coverage sum stays at or above the
// level. Leaves only 0.0 and FIXED_MARK in ws->region.
void trim_region(DeltaWorkspace* ws);

}  // namespace diffci

#endif  // REGION_TRIMMING_H_
