// Whole runs checked by what every correct construction must give: each
// region holds at least the level at every point of its nuisance grid, and
// the reported intervals cover at least 1 - alpha there and at the mirrored
// points of the positive deltas. The probabilities are summed afresh from the
// binomial kernel. Then a few whole reports kept as files, which both the
// fast construction and the straightforward one must reproduce byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "containers/link1.h"
#include "kernel/factutil.h"
#include "kernel/rounding.h"
#include "region/construction.h"
#include "region/grid.h"
#include "region/reference/reference_construction.h"
#include "report/report.h"
#include "report/report_reader.h"

namespace diffci {

namespace {

constexpr int DIGITS = 3;
// What the sums may lose to rounding: the construction and this check add
// the same probabilities in other orders.
constexpr double ROUNDING_ALLOWANCE = 1e-12;
// Sample sizes of the designs below go up to this.
constexpr int LARGEST_N = 15;
// Failures listed in full per kind of check; the rest are counted.
constexpr int LISTED_FAILURES = 8;

struct Design {
  int n1;
  int n2;
  double alpha;
};

std::string name_of(const Design& d) {
  std::ostringstream s;
  s << d.n1 << " x " << d.n2 << " at alpha " << d.alpha;
  return s.str();
}

struct Interval {
  bool reported = false;
  double lci = 0.0;
  double upci = 0.0;
};

// The intervals of a report, by cell x1 * (n2 + 1) + x2, read by the
// report's own reader; the layout must be exactly as written.
bool read_intervals(const std::string& text, int n1, int n2, std::vector<Interval>* intervals, std::string* err) {
  ReportIntervals report;
  if (!diffci::parse_report(text, n1, n2, &report, err)) return false;
  if (report_text(report) != text) {
    *err = "the report's bytes are not laid out as the report writes them";
    return false;
  }
  intervals->assign((n1 + 1) * (n2 + 1), Interval());
  for (int c = 0; c < (n1 + 1) * (n2 + 1); ++c) {
    if (report.present[c]) (*intervals)[c] = Interval{true, report.lower[c] / 1000.0, report.upper[c] / 1000.0};
  }
  return true;
}

struct DesignRun {
  Design design;
  std::vector<std::vector<unsigned char>> inside;  // [delta index][cell]
  std::vector<Interval> intervals;                 // [cell]
};

// Builds every region of the design, keeping each final region as the
// construction hands it over, and the intervals of its report.
void run_design(const Design& d, int threads, DesignRun* run) {
  const DeltaGrid grid = make_delta_grid(DIGITS);
  const size_t cells = static_cast<size_t>(d.n1 + 1) * (d.n2 + 1);
  run->design = d;
  run->inside.assign(grid.delta_count, std::vector<unsigned char>());
  std::vector<int> calls(grid.delta_count, 0);
  bool sizes_ok = true;
  ConstructionOptions options;
  options.threads = threads;
  // The calls come one at a time, so the tables need no lock of their own.
  options.observe = [&](int k, const std::vector<double>& region) {
    ++calls[k];
    if (region.size() != cells) sizes_ok = false;
    std::vector<unsigned char>& in = run->inside[k];
    in.assign(cells, 0);
    for (size_t c = 0; c < cells && c < region.size(); ++c) in[c] = region[c] != 0.0;
  };
  const AcceptRanges ranges = build_regions(d.n1, d.n2, d.alpha, DIGITS, options);
  EXPECT_TRUE(sizes_ok) << name_of(d) << ": a region of another size than the lattice";
  EXPECT_EQ(std::count(calls.begin(), calls.end(), 1), grid.delta_count)
      << name_of(d) << ": not every delta's region was seen exactly once";
  std::string err;
  EXPECT_TRUE(read_intervals(report_text(ranges, DIGITS), d.n1, d.n2, &run->intervals, &err))
      << name_of(d) << ": " << err;
}

// Failures of one kind: the first few in words, then only their number.
struct FailureLog {
  explicit FailureLog(const char* what_failed) : what(what_failed) {}
  const char* what;
  long count = 0;
  std::string listed;
  void add(const std::string& text) {
    if (count++ < LISTED_FAILURES) listed += "  " + text + "\n";
  }
  void report() const {
    EXPECT_EQ(count, 0) << what << " at " << count << " grid points, among them:\n" << listed;
  }
};

std::string point_text(const DesignRun& run, int k, int j, double delta, double p1, double p2, double sum) {
  char buf[200];
  std::snprintf(buf, sizeof buf, "%s, delta index %d (delta %.4f), j = %d, p1 = %.17g, p2 = %.17g: %.17g",
                name_of(run.design).c_str(), k, delta, j, p1, p2, sum);
  return buf;
}

// pmf[n][x] = binomial_pmf(n, p, x) for every n up to LARGEST_N.
void fill_rows(double p, std::vector<std::vector<double>>* pmf) {
  pmf->resize(LARGEST_N + 1);
  for (int n = 0; n <= LARGEST_N; ++n) {
    (*pmf)[n].resize(n + 1);
    for (int x = 0; x <= n; ++x) (*pmf)[n][x] = binomial_pmf(n, p, x);
  }
}

// The probability at (p1, p2) of the outcomes whose interval holds `delta`.
double interval_coverage(const DesignRun& run, double delta, const std::vector<double>& row1,
                         const std::vector<double>& row2) {
  const int n2 = run.design.n2;
  double sum = 0.0;
  for (size_t c = 0; c < run.intervals.size(); ++c) {
    const Interval& v = run.intervals[c];
    if (v.reported && v.lci <= delta && delta <= v.upci) sum += row1[c / (n2 + 1)] * row2[c % (n2 + 1)];
  }
  return sum;
}

TEST(WholeRunTest, RegionsAndIntervalsKeepTheLevelAtEveryGridPoint) {
  std::vector<Design> designs;
  for (double alpha : {0.05, 0.1})
    for (int n1 = 0; n1 <= 12; ++n1)
      for (int n2 = 0; n2 <= 12; ++n2) designs.push_back({n1, n2, alpha});
  for (int n1 = 0; n1 <= 6; ++n1)
    for (int n2 = 0; n2 <= 6; ++n2) designs.push_back({n1, n2, 0.01});
  for (double alpha : {0.05, 0.1}) {
    for (int n = 13; n <= LARGEST_N; ++n) designs.push_back({n, n, alpha});
    for (const auto& sizes : {std::pair<int, int>{15, 0}, {0, 15}, {15, 1}, {2, 15}, {15, 7}, {13, 15}})
      designs.push_back({sizes.first, sizes.second, alpha});
  }

  prepare_log_factorials();
  const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  std::vector<DesignRun> runs(designs.size());
  for (size_t i = 0; i < designs.size(); ++i) {
    ASSERT_LE(std::max(designs[i].n1, designs[i].n2), LARGEST_N);
    run_design(designs[i], threads, &runs[i]);
    if (::testing::Test::HasFailure()) return;
  }

  FailureLog region_failures{"region probability below the level"};
  FailureLog interval_failures{"intervals covering less than 1 - alpha"};
  const DeltaGrid grid = make_delta_grid(DIGITS);
  std::vector<std::vector<double>> pmf1, pmf2, mirrored1, mirrored2;
  long region_points = 0, interval_points = 0;
  for (int k = 0; k < grid.delta_count; ++k) {
    const double delta = delta_value(grid, k);
    const int nuisance_count = nuisance_count_for(grid, k);
    // The bounds are reported to three places, so the guarantee is checked
    // at the grid deltas as rounded the same way.
    const double shown = round_decimals(delta, DIGITS);
    const double shown_mirror = round_decimals(-delta, DIGITS);
    for (int j = 0; j <= nuisance_count; ++j) {
      double p1, p2;
      nuisance_point(delta, j, nuisance_count, &p1, &p2);
      // The mirrored point carries the positive delta -delta.
      const double q1 = 1.0 - p1, q2 = 1.0 - p2;
      fill_rows(p1, &pmf1);
      fill_rows(p2, &pmf2);
      fill_rows(q1, &mirrored1);
      fill_rows(q2, &mirrored2);
      for (const DesignRun& run : runs) {
        const Design& d = run.design;
        const double level = 1.0 - d.alpha;
        const std::vector<double>& row1 = pmf1[d.n1];
        const std::vector<double>& row2 = pmf2[d.n2];
        const std::vector<unsigned char>& in = run.inside[k];
        double held = 0.0;
        for (size_t c = 0; c < in.size(); ++c)
          if (in[c]) held += row1[c / (d.n2 + 1)] * row2[c % (d.n2 + 1)];
        ++region_points;
        if (held < level - ROUNDING_ALLOWANCE) region_failures.add(point_text(run, k, j, delta, p1, p2, held));

        const double covered = interval_coverage(run, shown, row1, row2);
        const double covered_mirror = interval_coverage(run, shown_mirror, mirrored1[d.n1], mirrored2[d.n2]);
        interval_points += 2;
        if (covered < level - ROUNDING_ALLOWANCE)
          interval_failures.add(point_text(run, k, j, delta, p1, p2, covered));
        if (covered_mirror < level - ROUNDING_ALLOWANCE)
          interval_failures.add(point_text(run, k, j, -delta, q1, q2, covered_mirror));
      }
    }
  }
  region_failures.report();
  interval_failures.report();
  std::printf("checked %zu designs: %ld region probabilities, %ld interval coverages\n", designs.size(),
              region_points, interval_points);
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where two reports part: the first differing line of each, or success.
::testing::AssertionResult same_report(const std::string& want, const std::string& got) {
  if (want == got) return ::testing::AssertionSuccess();
  size_t at = 0;
  int line = 1;
  while (at < want.size() && at < got.size() && want[at] == got[at]) {
    if (want[at] == '\n') ++line;
    ++at;
  }
  auto line_at = [](const std::string& s, size_t pos) {
    const size_t begin = s.rfind('\n', pos == 0 ? 0 : pos - 1);
    const size_t from = begin == std::string::npos || pos == 0 ? 0 : begin + 1;
    return s.substr(from, s.find('\n', pos) - from);
  };
  return ::testing::AssertionFailure() << "reports part at line " << line << ": expected \"" << line_at(want, at)
                                       << "\", got \"" << line_at(got, at) << "\" (" << want.size() << " vs "
                                       << got.size() << " bytes)";
}

TEST(WholeRunTest, ReportsMatchTheKeptFiles) {
  struct Kept {
    Design design;
    const char* file;
  };
  const std::vector<Kept> kept = {
      {{3, 3, 0.1}, "report_3_3_0.1.txt"},
      {{6, 6, 0.05}, "report_6_6_0.05.txt"},
      {{10, 12, 0.05}, "report_10_12_0.05.txt"},
      {{0, 4, 0.05}, "report_0_4_0.05.txt"},
  };
  for (const Kept& k : kept) {
    SCOPED_TRACE(k.file);
    const Design& d = k.design;
    const std::string want = read_bytes(std::string(DIFFCI_TEST_DATA) + "/" + k.file);
    ASSERT_FALSE(want.empty()) << "missing " << k.file;

    const std::string fast = report_text(build_regions(d.n1, d.n2, d.alpha, DIGITS, ConstructionOptions()), DIGITS);
    EXPECT_TRUE(same_report(want, fast)) << "fast construction, " << name_of(d);

    std::vector<PointList> lists;
    std::vector<double> deltas;
    reference_regions(d.n1, d.n2, d.alpha, DIGITS, &lists, &deltas);
    EXPECT_TRUE(same_report(want, reference_report_text(lists, d.n1, d.n2, DIGITS)))
        << "straightforward construction, " << name_of(d);
  }
}

}  // namespace

}  // namespace diffci
