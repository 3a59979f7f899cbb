#ifndef REGION_POINT_FACTORS_H_
#define REGION_POINT_FACTORS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/binomial_lanes.h"
#include "kernel/scaled_double.h"

namespace diffci {

struct ConstraintPoints;

// The rows lo1..hi1 and the columns lo2..hi2 outside which a point's
// factors are +0.
struct FactorSupport {
  int lo1, hi1;
  int lo2, hi2;
};

// The binomial factors of the points one region is built from: written by
// the first stage (the factors and supports) and the growth (the largest
// factors and peaks), read by every stage after it.
//
// The probability of cell (x1, x2) at point j is the product
// factor1[x1 * planes + j] * factor2[x2 * planes + j]: each factor is one
// rounded binomial probability, so the product is bit for bit the entry of a
// full probability plane, and no plane is stored. The factors of one
// outcome lie together, as the trimming reads them.
struct PointFactors {
  PointFactors(int n1, int n2);
  PointFactors(const PointFactors&) = delete;
  PointFactors& operator=(const PointFactors&) = delete;

  int n1;
  int n2;
  // The tables have room for `planes` points.
  int planes = 0;
  // Makes room for `count` points (at most MAX_POINT_COUNT), with room to
  // spare; returns whether the tables were laid out anew, which drops what
  // they held.
  bool reserve(int count);

  // The tables end in FACTOR_PADDING finite values, so that a vector of
  // points read from any outcome's first stays within them.
  static constexpr int FACTOR_PADDING = 4;
  std::vector<double> factor1;
  std::vector<double> factor2;
  const double* arm1(int x1) const { return &factor1[static_cast<std::size_t>(x1) * planes]; }
  const double* arm2(int x2) const { return &factor2[static_cast<std::size_t>(x2) * planes]; }
  double prob(int j, int x1, int x2) const { return arm1(x1)[j] * arm2(x2)[j]; }

  // The same factors point by point, as the growth reads them: row1(j)[x1]
  // is arm1(x1)[j] for x1 within support[j] (elsewhere any value).
  std::vector<double> alone1;
  std::vector<double> alone2;
  const double* row1(int j) const { return &alone1[static_cast<std::size_t>(j) * (n1 + 1)]; }
  const double* row2(int j) const { return &alone2[static_cast<std::size_t>(j) * (n2 + 1)]; }

  // Each point's support, as binomial_support gives it but a single x where
  // p is +0 or 1 (x = 0, x = n).
  std::vector<FactorSupport> support;
  // The rows and columns outside which the tables hold +0 at each plane
  // (the support of the point whose factors it holds, or held last).
  std::vector<FactorSupport> written;
  // C(n1, x1) and C(n2, x2) as the kernel forms them, for the whole run.
  std::vector<ScaledDouble> choose1;
  std::vector<ScaledDouble> choose2;
  BinomialLaneScratch lane_scratch;

  // The largest factor of each arm at each point, and where the factors
  // rise to it and fall from it, its first position (-1 where not known).
  std::vector<double> top1;
  std::vector<double> top2;
  std::vector<int> peak1;
  std::vector<int> peak2;

  // The rows and columns that can hold a cell whose probability at j is
  // above `cutoff`. Rounding is monotone, so a cell's probability is at most
  // its first factor times the largest second factor, and the other way
  // round; a row or column whose bound is not above the cutoff holds no such
  // cell. Where a largest factor is not finite, every row and column. Where
  // the factors rise and fall, the rows (and columns) that pass form an
  // interval about the peak, found from it outwards.
  void lines_above(int j, double cutoff, std::vector<int>* rows, std::vector<int>* cols) const;

  // The factors (and supports) of points from..last of
  // `points`; the tables hold those before.
  void fill(const ConstraintPoints& points, int from, int last);

  // The points whose factors, largest factors and local regions the tables
  // hold, by the bits of p1 and p2. All of these depend on the point alone,
  // so a region built again from a list that begins with the same points
  // (the certified method's rounds) takes them over.
  std::vector<std::uint64_t> held_p1;
  std::vector<std::uint64_t> held_p2;
};

}  // namespace diffci

#endif  // REGION_POINT_FACTORS_H_
