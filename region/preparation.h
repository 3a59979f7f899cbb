#ifndef REGION_PREPARATION_H_
#define REGION_PREPARATION_H_

namespace diffci {

struct DeltaWorkspace;

// Readies the union of the local regions for trimming: coverage[j] summed
// over the inside cells in scan order; every cell fixed that could not leave
// alone without some coverage falling below the level; the gaps between
// fixed cells filled, rows first, then columns; the endgame flags cleared.
// The trimming finds the free cells left.
void prepare_region(DeltaWorkspace* ws);

}  // namespace diffci

#endif  // REGION_PREPARATION_H_
