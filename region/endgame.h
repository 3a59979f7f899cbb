#ifndef REGION_ENDGAME_H_
#define REGION_ENDGAME_H_

#include <functional>

namespace diffci {

// The joint removal of the last five or fewer free cells of a region.

// The most free cells the endgame step acts on; with more it does nothing.
constexpr int ENDGAME_CELLS = 5;

struct Cell {
  int x1 = 0;
  int x2 = 0;
};

inline bool operator==(const Cell& a, const Cell& b) { return a.x1 == b.x1 && a.x2 == b.x2; }

// What the endgame carries from pass to pass of one delta. The flags hold 0
// (clear) or -1 (set); slot[1..5] are the candidate slots (slot[0] unused).
struct EndgameState {
  Cell slot[6];
  int five_deferred = 0;
  int four_deferred = 0;
  int pairs_tried = 0;
};

// The region as the endgame sees it. Cells hold 0.0 (outside), FIXED_MARK or
// another positive value (free).
class EndgameLattice {
 public:
  virtual ~EndgameLattice() = default;
  virtual double value(int x1, int x2) const = 0;
  virtual void write(int x1, int x2, double v) = 0;
  virtual double prob(int j, int x1, int x2) const = 0;
  // Calls visit(x1, x2) for the free cells in scan order while it returns true.
  virtual void visit_free(const std::function<bool(int, int)>& visit) const = 0;
};

// One endgame step at the start of a trimming pass, chosen by *free_count:
// five-, four-, three-, two- or one-cell case, or nothing with six or more.
// Sets *free_count to 0 when it settled its cells, lowers it by one after two
// removable pairs of four, else leaves it. Never writes coverage.
void endgame_step(EndgameLattice& lattice, const double* coverage, int nuisance_count,
                  double level, EndgameState* state, int* free_count);

}  // namespace diffci

#endif  // REGION_ENDGAME_H_
