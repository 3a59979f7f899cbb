#ifndef REGION_DRIVER_H_
#define REGION_DRIVER_H_

#include <string>

#include "region/construction.h"

// Checks that the tables of a design (n1, n2) can be held: sizes >= 0, the
// lattice index fits int arithmetic, and the estimated memory of a run is
// available. On refusal `err` names the need.
bool design_fits(int n1, int n2, std::string* err);

// The whole computation: builds the acceptance region of every delta grid
// point, inverts them into intervals, writes the report "abcd1.txt" into the
// temporary directory and opens it in the editor. Requires n1 >= 0, n2 >= 0,
// 0 < alpha < 1, digits == 3 and design_fits(n1, n2). Returns false with a
// message when the report cannot be written or, for the certified method,
// when a delta cannot be certified. After a classic run whose regions fall
// clearly below the level between their nuisance points, or whose report
// leaves outcomes without an interval, one line on standard error says so.
bool compute_intervals(int n1, int n2, double alpha, int digits, RegionMethod method, std::string* err);

// What the classic warning needs to know of a run.
struct ClassicShortfall {
  double lowest = 2.0;  // the smallest probability of a region on its own delta line
  double delta = 0.0;   // where: the grid delta and the point
  double p1 = 0.0;
  double p2 = 0.0;
  int missing = 0;      // outcomes without an interval
};
ClassicShortfall classic_shortfall(const AcceptRanges& ranges);

// A region falls clearly below the level when its probability on its own
// delta line is more than this below it.
constexpr double CLEAR_SHORTFALL = 0.005;

// The warning line (without a line end), or "" when the run keeps the level
// closely enough and every outcome has an interval.
std::string classic_warning(const ClassicShortfall& s, double alpha);

#endif  // REGION_DRIVER_H_
