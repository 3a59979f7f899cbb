#ifndef REGION_CONSTRUCTION_H_
#define REGION_CONSTRUCTION_H_

#include <atomic>
#include <functional>
#include <vector>

#include "region/line_check.h"

namespace diffci {

struct ConstraintPoints;

struct DeltaWorkspace;

// Which deltas accept each outcome: for cell c = x1 * (n2 + 1) + x2, the
// smallest and the largest delta index whose region holds it (first > last
// when none does). The report needs no more than these two.
struct AcceptRanges {
  int n1 = 0;
  int n2 = 0;
  std::vector<int> first;
  std::vector<int> last;
  std::vector<double> deltas;  // the grid values, by index
  // Classic runs: the keys of the inversion rounded to the grid's digits
  // (round_decimals), key k < count for deltas[k] and count + k for
  // -deltas[k], made by the thread that built delta k; empty otherwise.
  std::vector<double> rounded_keys;
  int rounded_digits = 0;
  bool cancelled = false;      // stopped through the cancel flag: incomplete
  // Certified regions stand for the whole band of their delta: the report
  // gives the band edges instead of the rounded grid values.
  bool band_edges = false;
  // Per delta, for certified regions: the points added to the nuisance
  // grid and the rebuilds.
  std::vector<int> extra_points;
  std::vector<int> rebuilds;
  // Per delta, when asked for: the smallest probability of the region on
  // its own delta line over the points not shown to lie above a value met
  // on some line (LineCheck): lowest_line of these is that of all points.
  std::vector<LineMinimum> line_minima;
};

// Builds in *ws the final region whose coverage is kept at `points` (at
// least one, at most MAX_POINT_COUNT), from scratch.
void build_region(DeltaWorkspace* ws, const ConstraintPoints& points);

// Builds the final region of delta index k in *ws from its nuisance grid
// (the grid of `digits`).
void build_delta_region(DeltaWorkspace* ws, int digits, int k);

// classic: each region keeps the level at its nuisance grid. certified:
// each region keeps it over the whole band of true deltas it stands for,
// with a certificate (region/certified.h).
enum class RegionMethod { classic, certified };

struct ConstructionOptions {
  RegionMethod method = RegionMethod::classic;
  // Measure each region on its own delta line (AcceptRanges::line_minima).
  bool line_check = false;
  int threads = 1;
  // Called with (k, region) for every delta, from the thread that built it,
  // while that thread holds a lock: one call at a time, in no fixed order.
  std::function<void(int, const std::vector<double>&)> observe;
  // Called now and then from the calling thread with the deltas done.
  std::function<void(int, int)> progress;
  // Polled before every delta; once it is true the threads take no further
  // delta and the result comes back marked cancelled.
  const std::atomic<bool>* cancel = nullptr;
};

// Every delta's region, on `threads` threads. A certified run that cannot
// certify a delta throws CertificationError. The result is the same bits
// whatever the number of threads: each region depends on its delta alone,
// and the ranges are merged by min and max.
AcceptRanges build_regions(int n1, int n2, double alpha, int digits, const ConstructionOptions& options);

}  // namespace diffci

#endif  // REGION_CONSTRUCTION_H_
