#ifndef AUDIT_HEATMAP_SVG_H_
#define AUDIT_HEATMAP_SVG_H_

#include <string>

namespace diffci {

struct CoverageAudit;

// What the picture is labelled with besides the audit itself.
struct HeatMapCaption {
  int n1 = 0;
  int n2 = 0;
  double alpha = 0.0;
  std::string report_path;  // shown as given; escaped for XML here
};

// A standalone SVG picture of audit.heat over the (p1, p2) square, p1 to the
// right and p2 upwards: cells at or above the level in pale yellow through
// green to blue as coverage rises to 1, cells below it in orange through dark
// red, darkest at the smallest coverage (red_depth below the level); a
// colour bar with the level marked; the smallest coverage ringed and
// labelled with its value and place.
std::string heat_map_svg(const CoverageAudit& audit, const HeatMapCaption& caption);

// How far below the level the red part of the scale reaches.
double red_depth(const CoverageAudit& audit);

// The fill of one cell, "#rrggbb", as the picture draws it: a value below
// `level` always gets a red shade, one at or above it never does.
std::string coverage_colour(double coverage, double level, double depth);

}  // namespace diffci

#endif  // AUDIT_HEATMAP_SVG_H_
