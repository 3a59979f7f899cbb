#ifndef AUDIT_COVERAGE_H_
#define AUDIT_COVERAGE_H_

#include <vector>

namespace diffci {

struct ReportIntervals;

// The coverage of a report's intervals at (p1, p2) is the probability, under
// independent binomials B(n1, p1) and B(n2, p2), of the outcomes whose
// closed interval [lower, upper] holds delta = p1 - p2. Every bound is a
// whole number of thousandths, so on each open strip m < 1000 delta < m + 1
// (m = -1000 .. 999) the set of covering outcomes is fixed, and coverage is
// a polynomial in (p1, p2) there. Its infimum over the square is the
// smallest infimum over these strips, each taken over the strip's closure
// with the strip's own set: at an interval end the smaller value is the
// limit from the side on which the interval has ended.

struct CoverageSettings {
  int lattice = 2000;     // steps per unit of p; a multiple of 1000, >= 2000
  int heat_cells = 201;   // cells per side of the heat map, >= 1
  int threads = 1;        // >= 1
  // The report comes from the certified method: its bounds are band edges,
  // not rounded grid values, so the construction's points are not looked
  // at; the claim is the infimum over the square.
  bool certified = false;
};

// A coverage value and where it was found. `approach` is 0 for a value at
// (p1, p2) itself; +1 or -1 for the limit as delta tends to `delta` from
// above or from below along p1 - p2 = delta, at the (p1, p2) given.
struct CoverageAt {
  double coverage = 1.0;
  double p1 = 0.0;
  double p2 = 0.0;
  double delta = 0.0;
  int approach = 0;
  // For a one-sided limit: the outcome, among those whose interval ends at
  // `delta` on that side, with the largest probability at (p1, p2), and how
  // many intervals end there; -1 and 0 when none does.
  int edge_x1 = -1;
  int edge_x2 = -1;
  int edge_count = 0;
};

// The smallest coverage over the construction's own points: for every delta
// grid value, its nuisance points (p1, p2), with the delta as the report
// rounds it, and the mirrored points (1 - p1, 1 - p2) with the negated
// delta. Each region of the construction holds at least 1 - alpha at these
// points, and the rounding of the bounds never drops an outcome there.
struct ConstructionMinimum {
  CoverageAt at;            // approach is 0; delta is the rounded value
  double grid_delta = 0.0;  // the unrounded grid value (negated when mirrored)
  int delta_index = 0;
  int nuisance_index = 0;
  bool mirrored = false;
};

struct CoverageAudit {
  double level = 0.0;
  CoverageAt smallest;               // the infimum over the square
  double share_below = 0.0;          // area share with coverage < level
  double mean_coverage = 0.0;        // over the square
  double mean_width = 0.0;           // expected interval width, averaged over the square
  ConstructionMinimum construction;  // the minimum at the construction's points (classic only)
  bool certified = false;
  int heat_cells = 0;
  // The lowest coverage sampled in each heat-map cell, one-sided limits
  // included: heat[i2 * heat_cells + i1] for p1 in [i1, i1 + 1) / heat_cells
  // and p2 in [i2, i2 + 1) / heat_cells (the last cell closed).
  std::vector<double> heat;
};

// Audits the intervals of `report` at level 1 - alpha. The square is sampled
// on the lattice p = a / lattice: points strictly inside a strip give the
// area figures (trapezoid weights), points on a thousandth line give both
// one-sided limits, and the lowest strips are then searched continuously
// near their lowest lattice point. The result does not depend on `threads`.
CoverageAudit audit_coverage(const ReportIntervals& report, double alpha, const CoverageSettings& settings);

// The coverage of one strip's set of outcomes (m < 1000 delta < m + 1) at
// any (p1, p2), and of the closed set at delta = m / 1000 exactly.
double strip_coverage(const ReportIntervals& report, int m, double p1, double p2);
double line_coverage(const ReportIntervals& report, int m, double p1, double p2);

}  // namespace diffci

#endif  // AUDIT_COVERAGE_H_
