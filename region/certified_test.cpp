#include "region/certified.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernel/factutil.h"
#include "region/construction.h"
#include "region/grid.h"
#include "region/workspace.h"
#include "report/report.h"

namespace diffci {

namespace {

constexpr std::int64_t Q = LATTICE_SCALE;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The region's probability at (p1, p2) summed cell by cell, as the
// definition reads.
double brute_coverage(const std::vector<double>& region, int n1, int n2, double p1, double p2) {
  double total = 0.0;
  for (int x1 = 0; x1 <= n1; ++x1)
    for (int x2 = 0; x2 <= n2; ++x2)
      if (region[x1 * (n2 + 1) + x2] != 0.0) total += binomial_pmf(n1, p1, x1) * binomial_pmf(n2, p2, x2);
  return total;
}

struct Case {
  int n1;
  int n2;
  double alpha;
  int k;
};

// Classic regions, whose probability dips between their nuisance points.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {{6, 5, 0.05, 700},  {10, 10, 0.05, 955}, {15, 8, 0.1, 610},
                                        {2, 12, 0.05, 880}, {12, 1, 0.05, 300},  {20, 20, 0.05, 999},
                                        {9, 9, 0.01, 0},    {30, 30, 0.05, 752}};
  return all;
}

std::vector<double> classic_region(const Case& c) {
  DeltaWorkspace ws(c.n1, c.n2, 1.0 - c.alpha);
  build_delta_region(&ws, 3, c.k);
  return ws.region;
}

TEST(BandCoverage, AgreesWithTheCellByCellSum) {
  for (const Case& c : cases()) {
    const std::vector<double> region = classic_region(c);
    BandCoverage coverage(c.n1, c.n2);
    coverage.set_region(region);
    for (std::int64_t i1 : {std::int64_t{0}, Q / 7, Q / 3, Q / 2 + 12345, Q - 1, Q})
      for (std::int64_t i2 : {std::int64_t{0}, Q / 5, Q / 2, (Q * 5) / 6, Q}) {
        const double want = brute_coverage(region, c.n1, c.n2, lattice_p(i1), lattice_p(i2));
        EXPECT_NEAR(coverage.at(i1, i2), want, coverage.rounding_allowance())
            << c.n1 << " x " << c.n2 << " at " << i1 << ", " << i2;
      }
  }
}

// The curvature bounds against second differences of the cell-by-cell sum
// inside their box: the difference quotient is a second derivative at some
// point of the box.
TEST(BandCoverage, CurvatureBoundsHoldTheSecondDifferences) {
  for (const Case& c : cases()) {
    const std::vector<double> region = classic_region(c);
    BandCoverage coverage(c.n1, c.n2);
    coverage.set_region(region);
    for (std::int64_t a1 : {std::int64_t{0}, Q / 9, Q / 2, Q - Q / 20})
      for (std::int64_t a2 : {std::int64_t{0}, Q / 4, (Q * 3) / 5, Q - Q / 20}) {
        const std::int64_t w = Q / 20;
        const BandCoverage::Curvature k = coverage.curvature(a1, a1 + w, a2, a2 + w);
        const double h = lattice_p(w) / 2.0;
        const double p1 = lattice_p(a1) + h, p2 = lattice_p(a2) + h;
        auto f = [&](double d1, double d2) { return brute_coverage(region, c.n1, c.n2, p1 + d1, p2 + d2); };
        const double f11 = (f(h, 0) - 2 * f(0, 0) + f(-h, 0)) / (h * h);
        const double f22 = (f(0, h) - 2 * f(0, 0) + f(0, -h)) / (h * h);
        const double dd = (f(h, h) - 2 * f(0, 0) + f(-h, -h)) / (h * h);
        const double slack = 1e-9 / (h * h);
        EXPECT_LE(f11, k.f11 + slack) << c.n1 << " x " << c.n2 << " box " << a1 << ", " << a2;
        EXPECT_LE(f22, k.f22 + slack) << c.n1 << " x " << c.n2 << " box " << a1 << ", " << a2;
        EXPECT_LE(dd, k.f11 + 2 * k.f12 + k.f22 + slack) << c.n1 << " x " << c.n2 << " box " << a1 << ", " << a2;
      }
  }
}

// The certificate's bound of a box never exceeds the probability at any
// point of a fine lattice in it, for boxes from wide to narrow, in both
// patches of the band.
TEST(CertifiedBuilder, BoxBoundStaysBelowBruteForceCoverage) {
  int boxes = 0;
  for (const Case& c : cases()) {
    const std::vector<double> region = classic_region(c);
    CertifiedBuilder builder(c.n1, c.n2, 1.0 - c.alpha);
    builder.set_region(region);
    const Band b = band_of(c.k);
    for (std::int64_t width : {Q / 50, Q / 400, Q / 5000}) {
      for (bool second : {false, true}) {
        // First patch: c = p1 from 0 to 1 + t_lo; second: c = p2 near 1.
        const std::int64_t c_lo = second ? Q + b.t_lo - b.t_hi : 0;
        const std::int64_t c_hi = second ? Q : Q + b.t_lo;
        if (c_hi - c_lo < width || (second && c.k == 0)) continue;
        for (int step = 0; step < 6; ++step) {
          const std::int64_t c0 = c_lo + (c_hi - c_lo - width) * step / 5;
          BandPoint corner;
          const double lower = builder.box_lower_bound(second, c0, c0 + width, b.t_lo, b.t_hi, &corner);
          ++boxes;
          double lowest = 2.0;
          for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 8; ++j) {
              const double cc = lattice_p(c0 + width * i / 8), t = lattice_p(b.t_lo + (b.t_hi - b.t_lo) * j / 8);
              const double p1 = second ? cc + t : cc, p2 = second ? cc : cc - t;
              lowest = std::min(lowest, brute_coverage(region, c.n1, c.n2, p1, p2));
            }
          EXPECT_LE(lower, lowest) << c.n1 << " x " << c.n2 << " delta index " << c.k << " box at " << c0
                                   << " width " << width << (second ? " (second patch)" : "");
          EXPECT_LE(corner.value, brute_coverage(region, c.n1, c.n2, lattice_p(corner.i1), lattice_p(corner.i2)) +
                                      1e-12);
        }
      }
    }
  }
  EXPECT_GT(boxes, 100);
}

// A box decided by the curvature bounds over a block of boxes around it is
// decided the same way by its own bounds, and a box they do not decide gets
// its own bound and terms, bit for bit: boxes of every width inside blocks
// of the first patch, against needs from far below to just at the bound.
TEST(CertifiedBuilder, EnclosingCurvatureDecidesAsTheBoxesOwn) {
  int decided = 0, compared = 0;
  for (const Case& c : cases()) {
    const std::vector<double> region = classic_region(c);
    CertifiedBuilder builder(c.n1, c.n2, 1.0 - c.alpha);
    builder.set_region(region);
    const Band b = band_of(c.k);
    const std::int64_t c_hi = Q + b.t_lo, block = 4 * INITIAL_BOX_WIDTH;
    for (std::int64_t w0 = 0; w0 + block <= c_hi; w0 += block * 37) {
      const BandCoverage::Curvature wide =
          builder.enclosing_curvature(w0, w0 + block, w0 - b.t_hi, w0 + block - b.t_lo);
      for (std::int64_t width : {block, INITIAL_BOX_WIDTH, INITIAL_BOX_WIDTH / 8}) {
        for (std::int64_t c0 = w0; c0 + width <= w0 + block; c0 += std::max(width, block / 3)) {
          for (int half = 0; half < 3; ++half) {
            const std::int64_t mid = b.t_lo + (b.t_hi - b.t_lo) / 2;
            const std::int64_t t0 = half == 2 ? mid : b.t_lo, t1 = half == 1 ? mid : b.t_hi;
            BandPoint own_corner, corner;
            double own_c = -1.0, own_t = -1.0;
            const double own = builder.box_lower_bound(false, c0, c0 + width, t0, t1, &own_corner, &own_c, &own_t);
            for (const double need : {own - 0.1, own - 1e-3, own - 1e-6, own, own + 1e-9}) {
              double term_c = -1.0, term_t = -1.0;
              const double lower = builder.box_lower_bound(false, c0, c0 + width, t0, t1, &corner, &term_c, &term_t,
                                                           nullptr, &wide, need);
              ++compared;
              EXPECT_EQ(lower >= need, own >= need) << c.n1 << " x " << c.n2 << " box at " << c0 << " width " << width;
              EXPECT_LE(lower, own);
              EXPECT_EQ(corner.value, own_corner.value);
              if (term_c == -1.0 && term_t == -1.0) {  // decided by the block's bounds
                EXPECT_GE(lower, need);
                ++decided;
                continue;
              }
              EXPECT_TRUE(same_bits(lower, own) && same_bits(term_c, own_c) && same_bits(term_t, own_t))
                  << c.n1 << " x " << c.n2 << " box at " << c0 << " width " << width;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(decided, 100);
  EXPECT_GT(compared, 1000);
}

// The corners on the search's lines take the values the search found
// there: after a search, the bounds of boxes whose corners lie on the lines
// (and some whose corners do not) and the whole certificate are those of a
// builder that never searched, bit for bit; after the region changes, the
// search's values are not taken.
TEST(CertifiedBuilder, CornersFromTheSearchAreTheEvaluatedOnes) {
  int compared = 0;
  for (const Case& c : cases()) {
    const std::vector<double> region = classic_region(c);
    std::vector<double> other = region;
    std::reverse(other.begin(), other.end());
    CertifiedBuilder searched(c.n1, c.n2, 1.0 - c.alpha), fresh(c.n1, c.n2, 1.0 - c.alpha);
    const Band b = band_of(c.k);
    fresh.set_region(region);
    for (int stale = 0; stale < 2; ++stale) {
      searched.set_region(stale ? other : region);
      searched.search(b);
      if (stale) searched.set_region(region);
      const std::int64_t c_hi = Q + b.t_lo;
      for (std::int64_t width : {INITIAL_BOX_WIDTH, INITIAL_BOX_WIDTH / 2, INITIAL_BOX_WIDTH / 37}) {
        for (std::int64_t c0 = 0; c0 + width <= c_hi; c0 += width * 23) {
          for (bool second : {false, true}) {
            if (second && (c.k == 0 || c0 + width > b.t_hi - b.t_lo)) continue;
            const std::int64_t at = second ? Q + b.t_lo - b.t_hi + c0 : c0;
            BandPoint corner_a, corner_b;
            double ca = -1.0, ta = -1.0, cb = -1.0, tb = -1.0;
            const double la = searched.box_lower_bound(second, at, at + width, b.t_lo, b.t_hi, &corner_a, &ca, &ta);
            const double lb = fresh.box_lower_bound(second, at, at + width, b.t_lo, b.t_hi, &corner_b, &cb, &tb);
            ++compared;
            EXPECT_TRUE(same_bits(la, lb) && same_bits(ca, cb) && same_bits(ta, tb) &&
                        same_bits(corner_a.value, corner_b.value) && corner_a.i1 == corner_b.i1 &&
                        corner_a.i2 == corner_b.i2)
                << c.n1 << " x " << c.n2 << " box at " << at << " width " << width;
          }
        }
      }
      long boxes_a = 0, boxes_b = 0;
      const BandPoint a = searched.certify(b, INITIAL_BOX_WIDTH, &boxes_a);
      const BandPoint d = fresh.certify(b, INITIAL_BOX_WIDTH, &boxes_b);
      EXPECT_TRUE(a.found == d.found && same_bits(a.value, d.value) && a.i1 == d.i1 && a.i2 == d.i2 &&
                  boxes_a == boxes_b)
          << c.n1 << " x " << c.n2 << " delta index " << c.k;
    }
  }
  EXPECT_GT(compared, 1000);
}

// A classic region of 30 x 30 dips below the level between its nuisance
// points. A certificate that trusts the points the region was built on
// would pass it; the certificate finds a point below the level, and the
// search finds one too.
TEST(CertifiedBuilder, CoarseCertificateOfADippingRegionIsCaught) {
  const Case c{30, 30, 0.05, 752};
  const std::vector<double> region = classic_region(c);
  const double level = 1.0 - c.alpha;
  CertifiedBuilder builder(c.n1, c.n2, level);
  builder.set_region(region);
  const Band b = band_of(c.k);

  // The dip, on a fine lattice of the band's middle line.
  double lowest = 2.0;
  for (std::int64_t u = 0; u <= Q + b.t_mid; u += Q / 4000)
    lowest = std::min(lowest, brute_coverage(region, c.n1, c.n2, lattice_p(u), lattice_p(u - b.t_mid)));
  ASSERT_LT(lowest, level - 1e-4) << "the region no longer dips; choose another";

  // Coarse: trust the points the region was built on.
  const DeltaGrid grid = make_delta_grid(3);
  const ConstraintPoints points = grid_points(delta_value(grid, c.k), nuisance_count_for(grid, c.k));
  bool coarse_passes = true;
  for (int j = 0; j < points.size(); ++j)
    coarse_passes = coarse_passes && brute_coverage(region, c.n1, c.n2, points.p1[j], points.p2[j]) >= level;
  EXPECT_TRUE(coarse_passes) << "the coarse certificate fails on its own; the test shows nothing";

  long boxes = 0;
  const BandPoint caught = builder.certify(b, INITIAL_BOX_WIDTH, &boxes);
  ASSERT_TRUE(caught.found);
  EXPECT_LT(caught.value, level - LEVEL_TOLERANCE);
  EXPECT_NEAR(caught.value, brute_coverage(region, c.n1, c.n2, lattice_p(caught.i1), lattice_p(caught.i2)), 1e-12);
  const std::int64_t t = caught.i1 - caught.i2;
  EXPECT_GE(t, b.t_lo);
  EXPECT_LE(t, b.t_hi);
  const BandPoint searched = builder.search(b);
  EXPECT_TRUE(searched.found);
  EXPECT_LE(searched.value, lowest + 1e-3);
}

// After the certified build, neither the search nor the certificate finds
// a point below the level, and the brute-force probability on a lattice of
// the band keeps level - CERTIFIED_SLACK.
TEST(CertifiedBuilder, CertifiedRegionsHoldTheLevelOverTheirBand) {
  for (const Case& c : cases()) {
    const double level = 1.0 - c.alpha;
    DeltaWorkspace ws(c.n1, c.n2, level);
    CertifiedBuilder builder(c.n1, c.n2, level);
    CertifiedTally tally;
    builder.build(&ws, c.k, &tally);
    EXPECT_EQ(tally.extra_points, 2 * tally.rebuilds);
    builder.set_region(ws.region);
    const Band b = band_of(c.k);
    long boxes = 0;
    EXPECT_FALSE(builder.search(b).found);
    EXPECT_FALSE(builder.certify(b, INITIAL_BOX_WIDTH, &boxes).found);
    double lowest = 2.0;
    for (std::int64_t t = b.t_lo; t <= b.t_hi; t += (b.t_hi - b.t_lo) / 4)
      for (std::int64_t u = 0; u <= Q + t; u += Q / 1000 + 7)
        lowest = std::min(lowest, brute_coverage(ws.region, c.n1, c.n2, lattice_p(u), lattice_p(u - t)));
    EXPECT_GE(lowest, level - CERTIFIED_SLACK) << c.n1 << " x " << c.n2 << " delta index " << c.k;
  }
}

// A delta that needs more points than the cap stops with an error naming
// it, never with a region that was not certified.
TEST(CertifiedBuilder, CapOnPointsEndsWithAnErrorNamingTheDelta) {
  const Case c{30, 30, 0.05, 752};
  const DeltaGrid grid = make_delta_grid(3);
  const int grid_count = nuisance_count_for(grid, c.k) + 1;
  DeltaWorkspace ws(c.n1, c.n2, 1.0 - c.alpha);
  CertifiedBuilder capped(c.n1, c.n2, 1.0 - c.alpha, grid_count + 1);
  CertifiedTally tally;
  try {
    capped.build(&ws, c.k, &tally);
    FAIL() << "no error";
  } catch (const CertificationError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("delta -0.2475"), std::string::npos) << what;
    EXPECT_NE(what.find("more than " + std::to_string(grid_count + 1) + " constraint points"), std::string::npos)
        << what;
  }
  CertifiedBuilder enough(c.n1, c.n2, 1.0 - c.alpha, grid_count + 2 * 6);
  EXPECT_NO_THROW(enough.build(&ws, c.k, &tally));
}

TEST(CertifiedBuilder, BandsAreTheThousandthsAroundTheGridValues) {
  const DeltaGrid grid = make_delta_grid(3);
  for (int k : {0, 1, 499, 998, 999}) {
    const Band b = band_of(k);
    EXPECT_EQ(b.t_hi - b.t_lo, Q / 1000);
    EXPECT_EQ(b.t_mid, (b.t_lo + b.t_hi) / 2);
    EXPECT_NEAR(lattice_p(b.t_mid), delta_value(grid, k), 1e-15);
  }
  EXPECT_EQ(band_of(0).t_lo, -Q);
  EXPECT_EQ(band_of(999).t_hi, 0);
}

// Each region depends on its delta alone: the report is the same bytes on
// any number of threads.
TEST(CertifiedConstruction, ThreadCountChangesNoByte) {
  struct Design {
    int n1, n2;
    double alpha;
  };
  for (const Design& d : std::vector<Design>{{6, 6, 0.05}, {7, 3, 0.1}}) {
    std::string first;
    for (int threads : {1, 3}) {
      ConstructionOptions options;
      options.method = RegionMethod::certified;
      options.threads = threads;
      const std::string report = report_text(build_regions(d.n1, d.n2, d.alpha, 3, options), 3);
      if (threads == 1) first = report;
      else EXPECT_EQ(report, first) << d.n1 << " x " << d.n2;
    }
  }
}

}  // namespace

}  // namespace diffci
