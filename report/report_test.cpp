#include "report/report.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "kernel/number_format.h"
#include "region/construction.h"
#include "region/grid.h"

namespace diffci {
namespace {

AcceptRanges ranges_of(int n1, int n2, const std::vector<int>& first, const std::vector<int>& last) {
  AcceptRanges r;
  r.n1 = n1;
  r.n2 = n2;
  r.first = first;
  r.last = last;
  const DeltaGrid grid = make_delta_grid(3);
  for (int k = 0; k < grid.delta_count; ++k) r.deltas.push_back(delta_value(grid, k));
  return r;
}

// Certified regions stand for the band of half a step about their delta:
// the bounds are the outer edges of the bands, whole thousandths, where the
// classic report rounds the grid values.
TEST(Report, BandEdgesOfCertifiedRegions) {
  struct Case {
    int n1, n2;
    std::vector<int> first, last;
    const char* classic;
    const char* certified;
  } cases[] = {
      // The one outcome of 0 x 0 in the region of the last delta only, and
      // so, mirrored, in that of its negation.
      {0, 0, {999}, {999}, "0\t0\t-0.001\t0.001\r\n", "0\t0\t-0.001\t0.001\r\n"},
      // Cell 0 in deltas 0..10 and, through its mirror cell 1, in the
      // negations of 500..999.
      {1, 0, {0, 500}, {10, 999}, "0\t0\t-1\t0.5\r\n1\t0\t-0.5\t1\r\n", "0\t0\t-1\t0.5\r\n1\t0\t-0.5\t1\r\n"},
      // Bounds half-up rounded away from zero: where they lie outwards the
      // band edges agree with them ...
      {1, 0, {3, 998}, {7, 998}, "0\t0\t-0.997\t0.002\r\n1\t0\t-0.002\t0.997\r\n",
       "0\t0\t-0.997\t0.002\r\n1\t0\t-0.002\t0.997\r\n"},
      // ... a positive lower bound or a negative upper one rounds inwards,
      // where the band edge lies outwards.
      {0, 1, {INT_MAX, 420}, {-1, 421}, "0\t0\t0.579\t0.58\r\n0\t1\t-0.58\t-0.579\r\n",
       "0\t0\t0.578\t0.58\r\n0\t1\t-0.58\t-0.578\r\n"},
      // Outcomes no region accepts have no line.
      {0, 1, {INT_MAX, INT_MAX}, {-1, -1}, "", ""},
  };
  for (const Case& c : cases) {
    AcceptRanges r = ranges_of(c.n1, c.n2, c.first, c.last);
    EXPECT_EQ(report_text(r, 3), std::string("s1\ts2\tlci\tupci\r\n") + c.classic);
    r.band_edges = true;
    EXPECT_EQ(report_text(r, 3), std::string("s1\ts2\tlci\tupci\r\n") + c.certified);
  }
}

// The intervals of the library's result carry the bounds as the report's
// text has them, for both methods.
TEST(Report, IntervalsAsTheTextHasThem) {
  for (bool certified : {false, true}) {
    ConstructionOptions options;
    options.threads = 2;
    options.method = certified ? RegionMethod::certified : RegionMethod::classic;
    const AcceptRanges r = build_regions(6, 4, 0.05, 3, options);
    std::string text = "s1\ts2\tlci\tupci\r\n";
    for (const Interval& i : invert_regions(r, 3)) {
      if (!i.accepted) continue;
      text += std::to_string(i.x1) + "\t" + std::to_string(i.x2) + "\t" + format_general(i.lower) + "\t" +
              format_general(i.upper) + "\r\n";
    }
    EXPECT_EQ(text, report_text(r, 3)) << (certified ? "certified" : "classic");
  }
}

}  // namespace
}  // namespace diffci
