#ifndef REGION_REFERENCE_REFERENCE_CONSTRUCTION_H_
#define REGION_REFERENCE_REFERENCE_CONSTRUCTION_H_

#include <string>
#include <vector>

#include "region/endgame.h"

namespace diffci {

class PointList;
struct ConstraintPoints;

// The construction done the straightforward way: full probability planes,
// the greedy growth rescanning its plane for every cell, and every stage of
// the trimming walking the whole lattice. Slow, and kept for that reason: it
// is the reference that the fast construction must match bit for bit.

// The working state of one run, indexed [plane][x1][x2] and [x1][x2].
struct ReferenceTables {
  int n1 = 0;
  int n2 = 0;
  double level = 0.0;
  int nuisance_count = 0;
  std::vector<std::vector<std::vector<double>>> local_region;
  std::vector<std::vector<std::vector<double>>> cell_prob;
  std::vector<std::vector<double>> region;
  std::vector<double> coverage;
  int free_count = 0;
  // The slots live for the whole run; the flags are cleared per delta.
  EndgameState endgame;
};

// Allocates every plane and table for the design.
void reference_allocate(ReferenceTables* t, int n1, int n2, double alpha);

// Probability planes, greedy local regions and their union for `delta`;
// coverage resized to nuisance_count + 1 zeros.
void reference_local_regions(ReferenceTables* t, double delta, int nuisance_count);
// The same from a list of points (at least one), taken as nuisance points
// 0..nuisance_count in their order; planes are added when the list needs them.
void reference_local_regions(ReferenceTables* t, const ConstraintPoints& points);

// Coverage sums, fixing, gap fill, free count, endgame flags cleared.
void reference_prepare(ReferenceTables* t);

// The single-cell step: picks and removes one corner cell (or a partner pair).
void reference_single_cell_step(ReferenceTables* t);

// Fixes every inside cell that could no longer leave; recounts free cells.
void reference_refix_and_recount(ReferenceTables* t);

// One trimming pass. Returns false when the pass left the whole state as it
// found it (the loop is then stuck and has fixed the remaining free cells).
bool reference_trimming_pass(ReferenceTables* t);

// Passes until no free cell is left.
void reference_trim(ReferenceTables* t);

// The final region of `points` in t->region, built from scratch.
void reference_region(ReferenceTables* t, const ConstraintPoints& points);

// The whole construction: one list per delta with the region's cells in scan
// order, every node carrying that delta. `deltas` receives the grid values.
void reference_regions(int n1, int n2, double alpha, int digits, std::vector<PointList>* lists,
                       std::vector<double>* deltas);

// The report's bytes from the lists: the lists are searched for every
// outcome and its mirror, the bounds taken from a search tree. Reading a
// delta back moves each list's cursor; nothing else of the lists changes.
std::string reference_report_text(std::vector<PointList>& lists, int n1, int n2, int digits);

}  // namespace diffci

#endif  // REGION_REFERENCE_REFERENCE_CONSTRUCTION_H_
