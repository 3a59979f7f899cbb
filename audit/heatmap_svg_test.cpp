#include "audit/heatmap_svg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "audit/coverage.h"

namespace diffci {

namespace {

// An audit with a made-up heat map: coverage falls along p1, and one cell
// lies far below the level.
CoverageAudit made_up(int cells, double level) {
  CoverageAudit audit;
  audit.level = level;
  audit.heat_cells = cells;
  audit.heat.resize(static_cast<std::size_t>(cells) * cells);
  for (int i2 = 0; i2 < cells; ++i2) {
    for (int i1 = 0; i1 < cells; ++i1) audit.heat[i2 * cells + i1] = 1.0 - 0.08 * i1 / (cells - 1);
  }
  audit.heat[2 * cells + 3] = level - 0.2;
  audit.smallest.coverage = level - 0.2;
  audit.smallest.p1 = 3.5 / cells;
  audit.smallest.p2 = 2.5 / cells;
  audit.smallest.delta = audit.smallest.p1 - audit.smallest.p2;
  audit.smallest.approach = 1;
  audit.share_below = 0.01;
  audit.mean_coverage = 0.96;
  return audit;
}

// The cell runs of the drawing, read back from its paths "Mx yhwv1h-wz":
// for each cell (in drawing rows, row 0 at the top) the fill it got.
std::map<std::pair<int, int>, std::vector<std::string>> drawn_cells(const std::string& svg) {
  std::map<std::pair<int, int>, std::vector<std::string>> cells;
  std::size_t at = svg.find("<path fill=\"");
  while (at != std::string::npos) {
    const std::string fill = svg.substr(at + 12, 7);
    const std::size_t d = svg.find("d=\"", at) + 3, end = svg.find('"', d);
    const std::string path = svg.substr(d, end - d);
    std::size_t m = path.find('M');
    while (m != std::string::npos) {
      char* next = nullptr;
      const long x = std::strtol(path.c_str() + m + 1, &next, 10);
      const long y = std::strtol(next + 1, &next, 10);
      const long w = std::strtol(next + 1, &next, 10);  // after 'h'
      for (long i = x; i < x + w; ++i) cells[{static_cast<int>(y), static_cast<int>(i)}].push_back(fill);
      m = path.find('M', m + 1);
    }
    at = svg.find("<path fill=\"", end);
  }
  return cells;
}

TEST(HeatMapSvgTest, EveryCellIsDrawnOnceInItsColour) {
  const int cells = 12;
  const double level = 0.95;
  const CoverageAudit audit = made_up(cells, level);
  HeatMapCaption caption;
  caption.n1 = 10;
  caption.n2 = 12;
  caption.alpha = 0.05;
  caption.report_path = "/tmp/abcd1.txt";
  const std::string svg = heat_map_svg(audit, caption);
  const auto drawn = drawn_cells(svg);
  ASSERT_EQ(drawn.size(), static_cast<std::size_t>(cells * cells));
  const double depth = red_depth(audit);
  for (int i2 = 0; i2 < cells; ++i2) {
    for (int i1 = 0; i1 < cells; ++i1) {
      // p2 rises upwards, so cell row i2 is drawing row cells - 1 - i2.
      const auto it = drawn.find({cells - 1 - i2, i1});
      ASSERT_NE(it, drawn.end()) << i1 << ", " << i2;
      ASSERT_EQ(it->second.size(), 1u) << i1 << ", " << i2;
      EXPECT_EQ(it->second[0], coverage_colour(audit.heat[i2 * cells + i1], level, depth)) << i1 << ", " << i2;
    }
  }
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  EXPECT_NE(svg.find("1 - alpha = 0.95"), std::string::npos);
  EXPECT_NE(svg.find(">lowest 0.75000</text>"), std::string::npos);
  EXPECT_NE(svg.find("n1 = 10, n2 = 12, alpha = 0.05"), std::string::npos);
  EXPECT_NE(svg.find("delta -&gt; 0.083 from above"), std::string::npos);
}

TEST(HeatMapSvgTest, RedMeansBelowTheLevel) {
  const double level = 0.9, depth = 0.05;
  // A red shade has more red than green and blue together; the shades at
  // or above the level never do.
  auto reddish = [](const std::string& c) {
    const long v = std::strtol(c.c_str() + 1, nullptr, 16);
    return ((v >> 16) & 255) > ((v >> 8) & 255) + (v & 255) / 2;
  };
  const double below[] = {0.0, 0.85, 0.8999, level - 1e-12};
  const double above[] = {level, 0.9000001, 0.95, 1.0};
  for (double c : below) EXPECT_TRUE(reddish(coverage_colour(c, level, depth))) << c;
  for (double c : above) EXPECT_FALSE(reddish(coverage_colour(c, level, depth))) << c;
  // Deeper below is darker; the scale stops at the depth.
  EXPECT_NE(coverage_colour(0.899, level, depth), coverage_colour(0.86, level, depth));
  EXPECT_EQ(coverage_colour(0.85, level, depth), coverage_colour(0.1, level, depth));
}

TEST(HeatMapSvgTest, ReportPathIsEscaped) {
  const CoverageAudit audit = made_up(6, 0.95);
  HeatMapCaption caption;
  caption.report_path = "/tmp/a&b <\"c\">.txt";
  const std::string svg = heat_map_svg(audit, caption);
  EXPECT_NE(svg.find("Report: /tmp/a&amp;b &lt;&quot;c&quot;&gt;.txt"), std::string::npos);
  EXPECT_EQ(svg.find("a&b"), std::string::npos);
}

}  // namespace

}  // namespace diffci
