#include "audit/coverage.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <functional>

#include "audit/outcome_set.h"
#include "report/report_reader.h"
#include "kernel/factutil.h"
#include "kernel/rounding.h"
#include "kernel/thread_pool.h"
#include "region/grid.h"
#include "report/report.h"

namespace diffci {

namespace {


// Strips whose lowest lattice value is searched further, continuously.
constexpr int REFINED_STRIPS = 8;
// Rounds of the coordinate search and golden-section steps per coordinate:
// 40 steps shrink a bracket by 0.618^40, about 4e-9 of its width.
constexpr int SEARCH_ROUNDS = 4;
constexpr int GOLDEN_STEPS = 40;

// The figures of one strip: its lowest lattice value and its area sums.
// Strips are merged in their order, so the totals do not depend on how the
// strips were spread over threads.
struct StripResult {
  CoverageAt lowest;
  int lowest_a = 0;  // lattice point of `lowest` (p1 = a / lattice, p2 = b / lattice)
  int lowest_b = 0;
  double weight = 0.0;
  double weight_below = 0.0;
  double weighted_coverage = 0.0;
  double weighted_width = 0.0;
};

// A probability at an arbitrary (p1, p2), with rows of its own.
class PointEvaluator {
 public:
  PointEvaluator(const BinomialRows& rows1, const BinomialRows& rows2)
      : rows1_(rows1), rows2_(rows2), row1_(rows1.n() + 1), cumulative2_(rows2.n() + 2) {}

  double operator()(const OutcomeSet& set, double p1, double p2) {
    rows1_.row(p1, row1_.data());
    rows2_.cumulative(p2, cumulative2_.data());
    return set.probability(row1_.data(), cumulative2_.data());
  }

 private:
  const BinomialRows& rows1_;
  const BinomialRows& rows2_;
  std::vector<double> row1_;
  std::vector<double> cumulative2_;
};

// The minimum of f over [low, high]: a golden-section search, with both ends
// tried too, since the minimum of a strip often sits on its edge.
double golden_minimum(const std::function<double(double)>& f, double low, double high, double* where) {
  const double ratio = 0.5 * (std::sqrt(5.0) - 1.0);
  double best_x = low, best = f(low);
  const double at_high = f(high);
  if (at_high < best) {
    best = at_high;
    best_x = high;
  }
  double a = low, b = high;
  double c = b - ratio * (b - a), d = a + ratio * (b - a);
  double fc = f(c), fd = f(d);
  for (int step = 0; step < GOLDEN_STEPS; ++step) {
    if (fc < fd) {
      b = d;
      d = c;
      fd = fc;
      c = b - ratio * (b - a);
      fc = f(c);
    } else {
      a = c;
      c = d;
      fc = fd;
      d = a + ratio * (b - a);
      fd = f(d);
    }
  }
  const double inner_x = fc < fd ? c : d;
  const double inner = std::min(fc, fd);
  if (inner < best) {
    best = inner;
    best_x = inner_x;
  }
  *where = best_x;
  return best;
}

// The outcome with the largest probability at (p1, p2) among those whose
// interval has one end at `bound` on the side given (approach +1: upper ==
// bound, -1: lower == bound), and their number. False when none ends there.
bool edge_outcome(const ReportIntervals& report, int bound, int approach, double p1, double p2, int* x1, int* x2,
                  int* count) {
  double best = -1.0;
  *count = 0;
  for (int i = 0; i <= report.n1; ++i) {
    for (int j = 0; j <= report.n2; ++j) {
      const int c = report.cell(i, j);
      if (!report.present[c]) continue;
      if ((approach > 0 ? report.upper[c] : report.lower[c]) != bound) continue;
      ++*count;
      const double p = binomial_pmf(report.n1, p1, i) * binomial_pmf(report.n2, p2, j);
      if (p > best) {
        best = p;
        *x1 = i;
        *x2 = j;
      }
    }
  }
  return best >= 0.0;
}

// Searches strip m continuously near its lowest lattice point, over the
// box of one lattice step either way (within the strip's closure and the
// square). Coordinates: t, delta in thousandths, and p2; p1 = p2 + t / 1000.
CoverageAt refine_strip(const ReportIntervals& report, int m, const StripResult& strip, int lattice,
                        PointEvaluator* evaluate) {
  const OutcomeSet set = OutcomeSet::strip(report, m);
  const double steps_per_thousandth = static_cast<double>(lattice) / BOUND_SCALE;
  const double t_centre = (strip.lowest_a - strip.lowest_b) / steps_per_thousandth;
  const double t_low = std::max<double>(m, t_centre - 1.0 / steps_per_thousandth);
  const double t_high = std::min<double>(m + 1, t_centre + 1.0 / steps_per_thousandth);
  const double v_low = std::max(0.0, (strip.lowest_b - 1.0) / lattice);
  const double v_high = std::min(1.0, (strip.lowest_b + 1.0) / lattice);

  // p1 is kept in [0, 1] against the rounding of v + t / 1000 at the edge.
  auto value = [&](double t, double v) {
    return (*evaluate)(set, std::min(1.0, std::max(0.0, v + t / BOUND_SCALE)), v);
  };
  // p2's range for a given t, inside the box and the square.
  auto v_range = [&](double t, double* low, double* high) {
    *low = std::max(v_low, std::max(0.0, -t / BOUND_SCALE));
    *high = std::min(v_high, std::min(1.0, 1.0 - t / BOUND_SCALE));
    return *low <= *high;
  };

  double t = t_centre;
  double v = strip.lowest_b / static_cast<double>(lattice);
  double best = strip.lowest.coverage;
  for (int round = 0; round < SEARCH_ROUNDS; ++round) {
    double low = 0.0, high = 0.0, where = 0.0;
    if (v_range(t, &low, &high)) {
      const double f = golden_minimum([&](double x) { return value(t, x); }, low, high, &where);
      if (f < best) {
        best = f;
        v = where;
      }
    }
    // t's range for this p2: p1 = v + t / 1000 must stay in [0, 1].
    low = std::max(t_low, -v * BOUND_SCALE);
    high = std::min(t_high, (1.0 - v) * BOUND_SCALE);
    if (low <= high) {
      const double f = golden_minimum([&](double x) { return value(x, v); }, low, high, &where);
      if (f < best) {
        best = f;
        t = where;
      }
    }
  }

  CoverageAt found = strip.lowest;
  if (best < strip.lowest.coverage) {
    found.coverage = best;
    found.p2 = v;
    found.p1 = std::min(1.0, std::max(0.0, v + t / BOUND_SCALE));
    found.delta = t / BOUND_SCALE;
    found.approach = t == m ? 1 : t == m + 1 ? -1 : 0;
  }
  return found;
}

}  // namespace

double strip_coverage(const ReportIntervals& report, int m, double p1, double p2) {
  BinomialRows rows1(report.n1), rows2(report.n2);
  PointEvaluator evaluate(rows1, rows2);
  return evaluate(OutcomeSet::strip(report, m), p1, p2);
}

double line_coverage(const ReportIntervals& report, int m, double p1, double p2) {
  BinomialRows rows1(report.n1), rows2(report.n2);
  PointEvaluator evaluate(rows1, rows2);
  return evaluate(OutcomeSet::line(report, m), p1, p2);
}

CoverageAudit audit_coverage(const ReportIntervals& report, double alpha, const CoverageSettings& settings) {
  const int n1 = report.n1, n2 = report.n2;
  const int lattice = settings.lattice;
  const int steps = lattice / BOUND_SCALE;  // lattice steps per thousandth of delta
  const int cells = settings.heat_cells;
  const int threads = std::max(1, settings.threads);
  assert(lattice % BOUND_SCALE == 0 && steps >= 2 && cells >= 1);
  prepare_log_factorials();

  CoverageAudit audit;
  audit.level = 1.0 - alpha;
  audit.heat_cells = cells;

  // Rows at every lattice value of p, shared read-only by the threads:
  // P(X1 = x1), P(X2 < x2), and for the width sum_x2 width(x1, x2) P(X2 = x2).
  const BinomialRows rows1(n1), rows2(n2);
  const int stride1 = n1 + 1, stride2 = n2 + 2;
  std::vector<double> row1(static_cast<std::size_t>(lattice + 1) * stride1);
  std::vector<double> cumulative2(static_cast<std::size_t>(lattice + 1) * stride2);
  std::vector<double> width_by_x1(static_cast<std::size_t>(lattice + 1) * stride1);
  parallel_for(lattice + 1, threads, [&](int a, int) {
    const double p = static_cast<double>(a) / lattice;
    rows1.row(p, &row1[static_cast<std::size_t>(a) * stride1]);
    double* cum = &cumulative2[static_cast<std::size_t>(a) * stride2];
    rows2.cumulative(p, cum);
    double* w = &width_by_x1[static_cast<std::size_t>(a) * stride1];
    for (int x1 = 0; x1 <= n1; ++x1) {
      double sum = 0.0;
      for (int x2 = 0; x2 <= n2; ++x2) {
        const int c = report.cell(x1, x2);
        if (report.present[c]) sum += (report.upper[c] - report.lower[c]) * (cum[x2 + 1] - cum[x2]);
      }
      w[x1] = sum;
    }
  });

  // Each strip m (m = -1000 .. 999) walks the lattice lines of its closure:
  // d = a - b from steps * m to steps * (m + 1). Its two edge lines give the
  // one-sided limits, the lines between them the area figures.
  const int strips = 2 * BOUND_SCALE;
  std::vector<StripResult> results(strips);
  std::vector<std::vector<double>> heat(threads, std::vector<double>(static_cast<std::size_t>(cells) * cells, 2.0));
  parallel_for(strips, threads, [&](int s, int worker) {
    const int m = s - BOUND_SCALE;
    const OutcomeSet set = OutcomeSet::strip(report, m);
    StripResult& r = results[s];
    r.lowest.coverage = 2.0;
    std::vector<double>& cell_low = heat[worker];
    for (int d = steps * m; d <= steps * (m + 1); ++d) {
      const bool lower_edge = d == steps * m, upper_edge = d == steps * (m + 1);
      const bool inside = !lower_edge && !upper_edge;
      for (int b = std::max(0, -d); b <= std::min(lattice, lattice - d); ++b) {
        const int a = b + d;
        const double* r1 = &row1[static_cast<std::size_t>(a) * stride1];
        const double cov = set.probability(r1, &cumulative2[static_cast<std::size_t>(b) * stride2]);
        if (cov < r.lowest.coverage) {
          r.lowest.coverage = cov;
          r.lowest_a = a;
          r.lowest_b = b;
        }
        const int i1 = std::min(cells - 1, static_cast<int>(static_cast<long long>(a) * cells / lattice));
        const int i2 = std::min(cells - 1, static_cast<int>(static_cast<long long>(b) * cells / lattice));
        double& low = cell_low[static_cast<std::size_t>(i2) * cells + i1];
        low = std::min(low, cov);
        if (!inside) continue;
        // Trapezoid weights: a point on the square's edge stands for half
        // a lattice cell. Corners lie on lines, never inside a strip.
        const double w = (a == 0 || a == lattice || b == 0 || b == lattice) ? 0.5 : 1.0;
        const double* wx = &width_by_x1[static_cast<std::size_t>(b) * stride1];
        double width = 0.0;
        for (int x1 = 0; x1 <= n1; ++x1) width += r1[x1] * wx[x1];
        r.weight += w;
        if (cov < audit.level) r.weight_below += w;
        r.weighted_coverage += w * cov;
        r.weighted_width += w * width;
      }
    }
    const int d = r.lowest_a - r.lowest_b;
    r.lowest.p1 = static_cast<double>(r.lowest_a) / lattice;
    r.lowest.p2 = static_cast<double>(r.lowest_b) / lattice;
    r.lowest.delta = static_cast<double>(d) / lattice;
    r.lowest.approach = d == steps * m ? 1 : d == steps * (m + 1) ? -1 : 0;
  });

  double weight = 0.0, below = 0.0, coverage_sum = 0.0, width_sum = 0.0;
  for (const StripResult& r : results) {
    weight += r.weight;
    below += r.weight_below;
    coverage_sum += r.weighted_coverage;
    width_sum += r.weighted_width;
  }
  audit.share_below = below / weight;
  audit.mean_coverage = coverage_sum / weight;
  audit.mean_width = width_sum / weight / BOUND_SCALE;

  audit.heat.assign(static_cast<std::size_t>(cells) * cells, 2.0);
  for (const std::vector<double>& part : heat) {
    for (std::size_t i = 0; i < part.size(); ++i) audit.heat[i] = std::min(audit.heat[i], part[i]);
  }

  // The lowest strips, by value and then by strip, searched further.
  std::vector<int> order(strips);
  for (int s = 0; s < strips; ++s) order[s] = s;
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
    return results[x].lowest.coverage < results[y].lowest.coverage;
  });
  const int refined = std::min(REFINED_STRIPS, strips);
  std::vector<CoverageAt> candidates(refined);
  parallel_for(refined, threads, [&](int i, int) {
    PointEvaluator evaluate(rows1, rows2);
    candidates[i] = refine_strip(report, order[i] - BOUND_SCALE, results[order[i]], lattice, &evaluate);
  });
  audit.smallest = candidates[0];
  for (const CoverageAt& c : candidates) {
    if (c.coverage < audit.smallest.coverage) audit.smallest = c;
  }
  // A limit at a line where no interval ends is the value at the point.
  if (audit.smallest.approach != 0) {
    const int bound = static_cast<int>(std::lround(audit.smallest.delta * BOUND_SCALE));
    if (!edge_outcome(report, bound, audit.smallest.approach, audit.smallest.p1, audit.smallest.p2,
                      &audit.smallest.edge_x1, &audit.smallest.edge_x2, &audit.smallest.edge_count)) {
      audit.smallest.approach = 0;
    }
  }

  audit.certified = settings.certified;
  if (settings.certified) return audit;

  // The construction's own points: every delta grid value with its
  // nuisance points, the covering set taken at the delta as rounded in the
  // report, and the mirrored points with the negated delta.
  const DeltaGrid grid = make_delta_grid(REPORT_DIGITS);
  std::vector<ConstructionMinimum> by_delta(grid.delta_count);
  parallel_for(grid.delta_count, threads, [&](int k, int) {
    PointEvaluator evaluate(rows1, rows2);
    const double delta = delta_value(grid, k);
    const double reported = round_decimals(delta, REPORT_DIGITS);
    const int m = static_cast<int>(std::lround(reported * BOUND_SCALE));
    const OutcomeSet direct = OutcomeSet::line(report, m);
    const OutcomeSet mirror = OutcomeSet::line(report, -m);
    const int count = nuisance_count_for(grid, k);
    ConstructionMinimum& low = by_delta[k];
    low.at.coverage = 2.0;
    for (int j = 0; j <= count; ++j) {
      double p1 = 0.0, p2 = 0.0;
      nuisance_point(delta, j, count, &p1, &p2);
      for (int side = 0; side < 2; ++side) {
        const bool mirrored = side == 1;
        const double q1 = mirrored ? 1.0 - p1 : p1, q2 = mirrored ? 1.0 - p2 : p2;
        const double cov = evaluate(mirrored ? mirror : direct, q1, q2);
        if (cov < low.at.coverage) {
          low.at.coverage = cov;
          low.at.p1 = q1;
          low.at.p2 = q2;
          low.at.delta = mirrored ? -reported : reported;
          low.grid_delta = mirrored ? -delta : delta;
          low.delta_index = k;
          low.nuisance_index = j;
          low.mirrored = mirrored;
        }
      }
    }
  });
  audit.construction = by_delta[0];
  for (const ConstructionMinimum& c : by_delta) {
    if (c.at.coverage < audit.construction.at.coverage) audit.construction = c;
  }
  return audit;
}

}  // namespace diffci
