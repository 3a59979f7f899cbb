#ifndef REGION_CERTIFIED_H_
#define REGION_CERTIFIED_H_

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "region/band_coverage.h"
#include "region/grid.h"

namespace diffci {

struct ConstraintPoints;
struct DeltaWorkspace;

// The certified method. The region of grid delta d stands for every true
// delta in its band d - h <= p1 - p2 <= d + h (h half a grid step), over the
// whole nuisance range. Its constraint points start as the nuisance grid of
// d; the region is built from them by the classic stages; its smallest
// probability over the band is searched, and while it is below the level
// the point of the minimum and its partner (1 - p2, 1 - p1) join the points
// and the region is built again from scratch. Then boxes covering the band
// bound the probability from below; a box below level - CERTIFIED_SLACK is
// divided, and a point below the level found on the way goes back to the
// search's step.

// A point is below the level when its probability is below level minus
// this: a point at the level, up to rounding, is not added again and again.
constexpr double LEVEL_TOLERANCE = 1e-12;
// What the certificate promises: the region's probability is at least
// level - CERTIFIED_SLACK everywhere on its band.
constexpr double CERTIFIED_SLACK = 1e-9;

// The run cannot certify a delta within MAX_POINT_COUNT points.
class CertificationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The band of grid delta k in lattice units: t from t_lo to t_hi, where
// t = LATTICE_SCALE * (p1 - p2). Requires the grid of 3 digits.
struct Band {
  std::int64_t t_lo;
  std::int64_t t_mid;
  std::int64_t t_hi;
};
Band band_of(int k);

// A point of the band in lattice units, with the region's probability.
struct BandPoint {
  bool found = false;
  double value = 1.0;
  std::int64_t i1 = 0;  // p1 = lattice_p(i1)
  std::int64_t i2 = 0;  // p2 = lattice_p(i2)
};

// What the certified region of one delta took.
struct CertifiedTally {
  int extra_points = 0;  // points added to the nuisance grid
  int rebuilds = 0;      // builds after the first
  long boxes = 0;        // boxes bounded by the last certificate
};

class CertifiedBuilder {
 public:
  // `max_points` caps the constraint points of one delta (at most
  // MAX_POINT_COUNT).
  CertifiedBuilder(int n1, int n2, double level, int max_points = MAX_POINT_COUNT);
  CertifiedBuilder(const CertifiedBuilder&) = delete;
  CertifiedBuilder& operator=(const CertifiedBuilder&) = delete;

  // Builds in *ws the certified region of grid delta k (3 digits). Throws
  // CertificationError naming the delta when max_points points do not
  // suffice.
  void build(DeltaWorkspace* ws, int k, CertifiedTally* tally);

  // The steps, for tests: the region's lowest probability found by the
  // search over band `b`, and the certificate of that band with boxes no
  // wider than `initial_width` lattice units at the start: the first point
  // below the level (found), or none when every box holds level -
  // CERTIFIED_SLACK (a box that cannot be divided further is returned as
  // its lowest corner, found as well). `boxes` counts the boxes bounded.
  void set_region(const std::vector<double>& region) { coverage_.set_region(region); }
  BandPoint search(const Band& b);
  BandPoint certify(const Band& b, std::int64_t initial_width, long* boxes);
  // The lower bound the certificate takes for one box of the band, in the
  // coordinates (c, t) of its patch: the first patch has p1 = c,
  // p2 = c - t, the second p2 = c, p1 = c + t. *term_c and *term_t receive
  // the curvature allowances of the two directions; corners[ci * 2 + ti],
  // when given, holds the values at (c0 or c1, t0 or t1) already known (-1
  // where not) and receives all four.
  // When `enclosing` holds curvature bounds over a box of p1 and p2 values
  // holding this box's, from enclosing_curvature, and the lower bound made
  // from them reaches `need`, that bound is returned (at most the box's
  // own, so the box's own reaches `need` too) and the terms are not set.
  double box_lower_bound(bool second_patch, std::int64_t c0, std::int64_t c1, std::int64_t t0, std::int64_t t1,
                         BandPoint* lowest_corner, double* term_c = nullptr, double* term_t = nullptr,
                         double* corners = nullptr, const BandCoverage::Curvature* enclosing = nullptr,
                         double need = 0.0);
  // The curvature bounds over the box [a1, b1] x [a2, b2] of lattice
  // indices, taken larger by the margin that makes them hold over every
  // box inside it.
  BandCoverage::Curvature enclosing_curvature(std::int64_t a1, std::int64_t b1, std::int64_t a2, std::int64_t b2);
  BandCoverage& coverage() { return coverage_; }

 private:
  double level_;
  int max_points_;
  BandCoverage coverage_;
  // The search's lines of the last band searched, their points in order
  // and the values there.
  bool lines_made_ = false;
  Band lines_band_{0, 0, 0};
  std::vector<std::int64_t> lines_[3];
  std::vector<std::int64_t> p1s_;
  std::vector<std::int64_t> p2s_;
  std::vector<double> values_;
  // The region (BandCoverage::region_serial) values_ were made for, 0 for
  // none.
  std::uint64_t values_serial_ = 0;
  // *value = the region's probability at (i1, i2) when that point is one
  // of the last search's lines and the region is the one it searched.
  bool searched_value(std::int64_t i1, std::int64_t i2, double* value) const;
};

// The width of the boxes the certificate starts from, in lattice units.
constexpr std::int64_t INITIAL_BOX_WIDTH = LATTICE_SCALE / 500;

}  // namespace diffci

#endif  // REGION_CERTIFIED_H_
