#include "audit/coverage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "report/report_reader.h"
#include "kernel/factutil.h"
#include "kernel/rounding.h"
#include "region/construction.h"
#include "region/grid.h"
#include "report/report.h"

namespace diffci {

namespace {

// The report diffci writes for a design, read back as the audit reads it.
ReportIntervals diffci_report(int n1, int n2, double alpha) {
  ConstructionOptions options;
  options.threads = 2;
  const std::string text = report_text(build_regions(n1, n2, alpha, 3, options), 3);
  ReportIntervals report;
  std::string err;
  EXPECT_TRUE(parse_report(text, n1, n2, &report, &err)) << err;
  return report;
}

// A report of the given bounds (thousandths), every outcome present.
ReportIntervals hand_made(int n1, int n2, const std::vector<int>& lower, const std::vector<int>& upper) {
  ReportIntervals r;
  r.n1 = n1;
  r.n2 = n2;
  r.present.assign(lower.size(), 1);
  r.lower = lower;
  r.upper = upper;
  r.outcome_count = static_cast<int>(lower.size());
  return r;
}

// Intervals at random, with gaps and overlaps, so that the set of covering
// outcomes of a row is often not one run; a few outcomes have no line.
ReportIntervals scrambled(int n1, int n2, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> bound(-1000, 1000), drop(0, 9);
  ReportIntervals r;
  r.n1 = n1;
  r.n2 = n2;
  const int cells = (n1 + 1) * (n2 + 1);
  r.present.assign(cells, 1);
  r.lower.resize(cells);
  r.upper.resize(cells);
  for (int c = 0; c < cells; ++c) {
    int a = bound(random), b = bound(random);
    r.lower[c] = std::min(a, b);
    r.upper[c] = std::max(a, b);
    if (drop(random) == 0) r.present[c] = 0;
  }
  return r;
}

// The coverage by its definition: every outcome whose closed interval
// holds `delta`, one binomial_pmf product each.
double brute_coverage(const ReportIntervals& r, double p1, double p2, double delta) {
  double sum = 0.0;
  for (int x1 = 0; x1 <= r.n1; ++x1) {
    for (int x2 = 0; x2 <= r.n2; ++x2) {
      const int c = r.cell(x1, x2);
      if (!r.present[c]) continue;
      if (r.lower[c] / 1000.0 <= delta && delta <= r.upper[c] / 1000.0) {
        sum += binomial_pmf(r.n1, p1, x1) * binomial_pmf(r.n2, p2, x2);
      }
    }
  }
  return sum;
}

// How far a delta is moved off a thousandth to take a one-sided limit; far
// below the spacing of the bounds, and the probabilities stay at the point.
constexpr double NUDGE = 1e-7;

// The figures of the audit, found by brute force over the same lattice.
struct BruteAudit {
  double smallest = 2.0;
  double share_below = 0.0, mean_coverage = 0.0, mean_width = 0.0;
  std::vector<double> heat;
};

BruteAudit brute_audit(const ReportIntervals& r, double level, int lattice, int cells) {
  BruteAudit out;
  out.heat.assign(static_cast<std::size_t>(cells) * cells, 2.0);
  std::vector<double> pmf1((lattice + 1) * (r.n1 + 1)), pmf2((lattice + 1) * (r.n2 + 1));
  for (int a = 0; a <= lattice; ++a) {
    for (int x = 0; x <= r.n1; ++x) pmf1[a * (r.n1 + 1) + x] = binomial_pmf(r.n1, a / double(lattice), x);
    for (int x = 0; x <= r.n2; ++x) pmf2[a * (r.n2 + 1) + x] = binomial_pmf(r.n2, a / double(lattice), x);
  }
  // The outcomes with a line: coordinates and bounds as decimals.
  struct Interval {
    int x1, x2;
    double lower, upper;
  };
  std::vector<Interval> intervals;
  for (int x1 = 0; x1 <= r.n1; ++x1) {
    for (int x2 = 0; x2 <= r.n2; ++x2) {
      const int c = r.cell(x1, x2);
      if (r.present[c]) intervals.push_back({x1, x2, r.lower[c] / 1000.0, r.upper[c] / 1000.0});
    }
  }
  const int steps = lattice / 1000;
  double weight = 0.0, below = 0.0, cov_sum = 0.0, width_sum = 0.0;
  for (int a = 0; a <= lattice; ++a) {
    const double* q1 = &pmf1[a * (r.n1 + 1)];
    for (int b = 0; b <= lattice; ++b) {
      const double* q2 = &pmf2[b * (r.n2 + 1)];
      const double delta = (a - b) / double(lattice);
      const bool on_line = (a - b) % steps == 0;
      // On a thousandth line both one-sided limits; elsewhere the value.
      const double tries[2] = {on_line ? delta - NUDGE : delta, delta + NUDGE};
      double low = 2.0, cov = 0.0, width = 0.0;
      for (int i = 0; i < (on_line ? 2 : 1); ++i) {
        const double t = tries[i];
        if (t < -1.0 || t > 1.0) continue;
        cov = 0.0;
        width = 0.0;
        for (const Interval& v : intervals) {
          const double p = q1[v.x1] * q2[v.x2];
          width += p * (v.upper - v.lower);
          if (v.lower <= t && t <= v.upper) cov += p;
        }
        low = std::min(low, cov);
      }
      out.smallest = std::min(out.smallest, low);
      const int i1 = std::min(cells - 1, a * cells / lattice), i2 = std::min(cells - 1, b * cells / lattice);
      double& h = out.heat[i2 * cells + i1];
      h = std::min(h, low);
      if (on_line) continue;
      const double w = (a == 0 || a == lattice || b == 0 || b == lattice) ? 0.5 : 1.0;
      weight += w;
      if (cov < level) below += w;
      cov_sum += w * cov;
      width_sum += w * width;
    }
  }
  out.share_below = below / weight;
  out.mean_coverage = cov_sum / weight;
  out.mean_width = width_sum / weight;
  return out;
}

// The smallest coverage at the construction's points, by brute force.
double brute_construction_minimum(const ReportIntervals& r) {
  const DeltaGrid grid = make_delta_grid(3);
  double low = 2.0;
  for (int k = 0; k < grid.delta_count; ++k) {
    const double delta = delta_value(grid, k);
    const double reported = round_decimals(delta, 3);
    const int count = nuisance_count_for(grid, k);
    for (int j = 0; j <= count; ++j) {
      double p1, p2;
      nuisance_point(delta, j, count, &p1, &p2);
      low = std::min(low, brute_coverage(r, p1, p2, reported));
      low = std::min(low, brute_coverage(r, 1.0 - p1, 1.0 - p2, -reported));
    }
  }
  return low;
}

// The value the audit reports for a place, recomputed from its definition.
double brute_at(const ReportIntervals& r, const CoverageAt& at) {
  return brute_coverage(r, at.p1, at.p2, at.delta + at.approach * NUDGE);
}

TEST(CoverageTest, StripAndLineSetsMatchTheDefinition) {
  const ReportIntervals reports[] = {diffci_report(4, 3, 0.05), scrambled(4, 3, 7), scrambled(2, 5, 11)};
  for (const ReportIntervals& r : reports) {
    for (int m = -1000; m <= 1000; m += 37) {
      const double p2 = 0.5 + 0.3 * std::sin(m), delta = m / 1000.0;
      const double p1 = std::min(1.0, std::max(0.0, p2 + delta));
      EXPECT_NEAR(line_coverage(r, m, p1, p2), brute_coverage(r, p1, p2, delta), 1e-14) << m;
      if (m < 1000) {
        EXPECT_NEAR(strip_coverage(r, m, p1, p2), brute_coverage(r, p1, p2, (m + 0.5) / 1000.0), 1e-14) << m;
      }
    }
  }
}

TEST(CoverageTest, SmallDesignsAgreeWithBruteForce) {
  struct Case {
    const char* what;
    ReportIntervals report;
    double alpha;
  };
  const Case cases[] = {
      {"diffci 3 x 4 at 0.05", diffci_report(3, 4, 0.05), 0.05},
      {"diffci 4 x 2 at 0.1", diffci_report(4, 2, 0.1), 0.1},
      {"scrambled 2 x 3", scrambled(2, 3, 5), 0.05},
  };
  for (const Case& c : cases) {
    CoverageSettings settings;
    settings.lattice = 2000;
    settings.heat_cells = 9;
    settings.threads = 2;
    const CoverageAudit audit = audit_coverage(c.report, c.alpha, settings);
    const BruteAudit brute = brute_audit(c.report, 1.0 - c.alpha, settings.lattice, settings.heat_cells);

    EXPECT_NEAR(audit.share_below, brute.share_below, 1e-12) << c.what;
    EXPECT_NEAR(audit.mean_coverage, brute.mean_coverage, 1e-12) << c.what;
    EXPECT_NEAR(audit.mean_width, brute.mean_width, 1e-12) << c.what;
    ASSERT_EQ(audit.heat.size(), brute.heat.size());
    for (std::size_t i = 0; i < brute.heat.size(); ++i) {
      EXPECT_NEAR(audit.heat[i], brute.heat[i], 1e-12) << c.what << ", cell " << i;
    }
    // The search may go below the lattice, never above it, and what it
    // reports is the coverage at the place it names.
    EXPECT_LE(audit.smallest.coverage, brute.smallest + 1e-12) << c.what;
    EXPECT_GT(audit.smallest.coverage, brute.smallest - 1e-3) << c.what;
    EXPECT_NEAR(brute_at(c.report, audit.smallest), audit.smallest.coverage, 1e-6) << c.what;
    EXPECT_NEAR(audit.smallest.p1 - audit.smallest.p2, audit.smallest.delta, 1e-12) << c.what;

    EXPECT_NEAR(audit.construction.at.coverage, brute_construction_minimum(c.report), 1e-13) << c.what;
    EXPECT_NEAR(brute_at(c.report, audit.construction.at), audit.construction.at.coverage, 1e-13) << c.what;
  }
}

TEST(CoverageTest, DiffciReportsKeepTheLevelAtTheConstructionsPoints) {
  const double alphas[] = {0.05, 0.1, 0.01};
  for (double alpha : alphas) {
    const ReportIntervals r = diffci_report(6, 8, alpha);
    CoverageSettings settings;
    settings.threads = 2;
    const CoverageAudit audit = audit_coverage(r, alpha, settings);
    EXPECT_GE(audit.construction.at.coverage, 1.0 - alpha - 1e-12) << alpha;
    EXPECT_LE(audit.smallest.coverage, audit.construction.at.coverage) << alpha;
  }
}

TEST(CoverageTest, MeanWidthIsTheAverageWidthOverAllOutcomes) {
  // Over the square each outcome has probability 1 / ((n1 + 1) (n2 + 1)),
  // so the mean expected width is the plain average width, absent outcomes
  // counted as zero.
  const ReportIntervals reports[] = {diffci_report(7, 4, 0.05), scrambled(5, 6, 3)};
  for (const ReportIntervals& r : reports) {
    double total = 0.0;
    for (std::size_t c = 0; c < r.present.size(); ++c) {
      if (r.present[c]) total += (r.upper[c] - r.lower[c]) / 1000.0;
    }
    CoverageSettings settings;
    settings.threads = 2;
    EXPECT_NEAR(audit_coverage(r, 0.05, settings).mean_width, total / r.present.size(), 1e-6);
  }
}

TEST(CoverageTest, ResultDoesNotDependOnThreads) {
  const ReportIntervals r = diffci_report(9, 7, 0.05);
  CoverageSettings one, many;
  one.threads = 1;
  many.threads = 5;
  const CoverageAudit a = audit_coverage(r, 0.05, one), b = audit_coverage(r, 0.05, many);
  EXPECT_EQ(a.smallest.coverage, b.smallest.coverage);
  EXPECT_EQ(a.smallest.p1, b.smallest.p1);
  EXPECT_EQ(a.smallest.p2, b.smallest.p2);
  EXPECT_EQ(a.share_below, b.share_below);
  EXPECT_EQ(a.mean_coverage, b.mean_coverage);
  EXPECT_EQ(a.mean_width, b.mean_width);
  EXPECT_EQ(a.construction.at.coverage, b.construction.at.coverage);
  EXPECT_EQ(a.construction.delta_index, b.construction.delta_index);
  EXPECT_EQ(a.heat, b.heat);
}

TEST(CoverageTest, HandMadeReportsWithKnownCoverage) {
  // n1 = 1, n2 = 0 with intervals [-1, 0.5] for x1 = 0 and [-0.5, 1] for
  // x1 = 1: coverage is 1 - p1 for delta < -0.5, p1 for delta > 0.5 and 1
  // between. Below 0.95 on two triangles less their strips p1 <= 0.05 and
  // p1 >= 0.95: 2 (1/8 - 0.02375) = 0.2025 of the square; the mean is
  // 1 - 2 (1/16 - 1/24) = 23/24; every width is 1.5. The infimum 1/2 is
  // approached at (0.5, 1) as delta rises to -0.5, and at (0.5, 0).
  {
    const ReportIntervals r = hand_made(1, 0, {-1000, -500}, {500, 1000});
    CoverageSettings settings;
    settings.threads = 2;
    const CoverageAudit audit = audit_coverage(r, 0.05, settings);
    EXPECT_NEAR(audit.smallest.coverage, 0.5, 1e-12);
    EXPECT_NEAR(audit.smallest.p1, 0.5, 1e-12);
    EXPECT_NEAR(std::fabs(audit.smallest.delta), 0.5, 1e-12);
    EXPECT_EQ(audit.smallest.approach, audit.smallest.delta < 0 ? -1 : 1);
    EXPECT_EQ(audit.smallest.edge_x1, audit.smallest.delta < 0 ? 1 : 0);
    EXPECT_NEAR(audit.share_below, 0.2025, 1e-3);
    EXPECT_NEAR(audit.mean_coverage, 23.0 / 24.0, 1e-6);
    EXPECT_NEAR(audit.mean_width, 1.5, 1e-12);
    // At the construction's points the covering set is one outcome only
    // where the delta is reported below -0.5. The grid value -0.5005 is
    // stored as -0.50049999999999994 and reported as -0.5, where both
    // intervals hold it; the next one, -0.5015, is reported as -0.501, and
    // its last nuisance point p1 = 1 - 0.5015 leaves 1 - p1 = 0.5015.
    EXPECT_NEAR(audit.construction.at.coverage, 0.5015, 1e-12);
    EXPECT_NEAR(std::fabs(audit.construction.at.delta), 0.501, 1e-12);
    EXPECT_EQ(audit.construction.delta_index, 498);
  }
  // n1 = n2 = 1 with [-1, 0] for x1 = 0 and [0, 1] for x1 = 1: coverage
  // 1 - p1 below the diagonal delta = 0, p1 above it. Below 0.95 on
  // 2 x 0.95^2 / 2 = 0.9025 of the square, mean 2/3, width 1, and the
  // infimum 0 at the corners (1, 1) and (0, 0).
  {
    const ReportIntervals r = hand_made(1, 1, {-1000, -1000, 0, 0}, {0, 0, 1000, 1000});
    CoverageSettings settings;
    settings.threads = 3;
    const CoverageAudit audit = audit_coverage(r, 0.05, settings);
    EXPECT_NEAR(audit.smallest.coverage, 0.0, 1e-12);
    EXPECT_NEAR(audit.smallest.p1, audit.smallest.p2, 1e-12);
    EXPECT_NEAR(audit.share_below, 0.9025, 1e-3);
    EXPECT_NEAR(audit.mean_coverage, 2.0 / 3.0, 1e-6);
    EXPECT_NEAR(audit.mean_width, 1.0, 1e-12);
  }
  // Intervals that all reach from -1 to 1 cover everywhere.
  {
    const ReportIntervals r = hand_made(2, 3, std::vector<int>(12, -1000), std::vector<int>(12, 1000));
    const CoverageAudit audit = audit_coverage(r, 0.05, CoverageSettings());
    EXPECT_NEAR(audit.smallest.coverage, 1.0, 1e-14);
    EXPECT_EQ(audit.share_below, 0.0);
    EXPECT_NEAR(audit.mean_coverage, 1.0, 1e-14);
    EXPECT_NEAR(audit.construction.at.coverage, 1.0, 1e-14);
    for (double h : audit.heat) EXPECT_NEAR(h, 1.0, 1e-14);
  }
}

}  // namespace

}  // namespace diffci
