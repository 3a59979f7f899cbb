/*
 * Turns a finished coverage audit into one SVG string, appending elements in painting order
 * because later ones cover earlier ones. The depth of the red scale is taken from the smallest
 * coverage first, then passed with the level to both the colour choice and the bar positions, so
 * the cells and the colour bar share one scale. Cell values pass through a stepped colour, and the
 * resulting equal strings are what joins neighbours into runs. No state is kept between calls, and
 * writing the string to a file is left to the caller.
 */
#include "audit/text_format.h"
#include "audit/heatmap_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "audit/coverage.h"

namespace diffci {

namespace {

// Plot geometry in SVG user units.
constexpr double PLOT_LEFT = 80.0;
constexpr double PLOT_TOP = 70.0;
constexpr double PLOT_SIZE = 500.0;
constexpr double BAR_LEFT = 620.0;
constexpr double BAR_WIDTH = 24.0;
constexpr double WIDTH = 790.0;
// Must leave room for the text under the plot: its four lines have baselines at 632, 650, 668 and
// 686.
constexpr double HEIGHT = 720.0;

// The colour scale: this many shades on each side of the level, so that
// neighbouring cells of nearly equal coverage share a fill and merge into
// one run. Below the level the scale reaches down to the smallest coverage,
// but no less than MIN_RED_DEPTH, so that a dip of a few thousandths is
// not drawn as dark as a deep one.
constexpr int SHADES = 32;
constexpr double MIN_RED_DEPTH = 0.01;
// Share of the colour bar given to the part below the level.
constexpr double BAR_BELOW_SHARE = 0.3;

// Channels run from 0 to 255 and stay fractional while mixing; rounding happens once, in hex.
struct Rgb {
  double r, g, b;
};

// Linear blend: t = 0 gives x and t = 1 gives y. t is not clamped here, so callers keep it within
// 0 to 1.
Rgb mix(const Rgb& x, const Rgb& y, double t) {
  return Rgb{x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t};
}

std::string hex(const Rgb& c) {
  // Exactly "#rrggbb" and the terminating zero. It suffices because each channel is clamped to
  // 0..255 and so prints as two digits.
  char text[8];
  auto channel = [](double v) { return static_cast<int>(std::lround(std::min(255.0, std::max(0.0, v)))); };
  std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(c.r), channel(c.g), channel(c.b));
  return text;
}

// A single pass over the input, so the ampersands it writes are not escaped again. The cast to
// unsigned char lets bytes from 0x80 up through, which keeps UTF-8 text whole where char is
// signed; line breaks are dropped.
std::string xml_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Control characters are not allowed in XML 1.0 text.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
    }
  }
  return out;
}

std::string place_text(const CoverageAt& at) {
  std::string text = "p1 = " + fixed_text(at.p1, 4) + ", p2 = " + fixed_text(at.p2, 4) + ", delta ";
  // An approach of 0 means the coverage is taken at delta itself; otherwise it is a limit, and the
  // sign tells the side. The arrow holds a '>', so the result has to be escaped before it goes
  // into the SVG.
  if (at.approach == 0) return text + "= " + fixed_text(at.delta, 4);
  return text + "-> " + fixed_text(at.delta, 3) + (at.approach > 0 ? " from above" : " from below");
}

// Vertical position on the colour bar of a coverage value.
double bar_y(double coverage, double level, double depth) {
  const double below_height = PLOT_SIZE * BAR_BELOW_SHARE;
  if (coverage >= level) {
    // Guards the division when the level is 1. With level 0.95, a coverage of 0.975 gives t = 0.5
    // and y = 70 + 350 * 0.5 = 245.
    const double t = level < 1.0 ? (coverage - level) / (1.0 - level) : 1.0;
    return PLOT_TOP + (PLOT_SIZE - below_height) * (1.0 - t);
  }
  // Coverage more than depth below the level stays at the bottom end, y = 570. The level itself is
  // at 420, where both parts meet.
  const double s = std::min(1.0, (level - coverage) / depth);
  return PLOT_TOP + (PLOT_SIZE - below_height) + below_height * s;
}

}  // namespace

double red_depth(const CoverageAudit& audit) {
  // The minimum also keeps the result positive when nothing falls below the level, since bar_y and
  // coverage_colour divide by it. Level 0.95 with smallest coverage 0.75 gives 0.2.
  return std::max(MIN_RED_DEPTH, audit.level - audit.smallest.coverage);
}

std::string coverage_colour(double coverage, double level, double depth) {
  const Rgb pale{255, 255, 204}, green{65, 171, 93}, blue{34, 94, 168};
  const Rgb orange{253, 141, 60}, dark_red{128, 0, 38};
  if (coverage >= level) {
    double t = level < 1.0 ? (coverage - level) / (1.0 - level) : 1.0;
    // Rounds down to a multiple of 1/32, so nearby values give the same string. With level 0.95,
    // coverage 0.96 has t = 0.2, and 6.4 becomes 6/32.
    t = std::floor(std::min(1.0, t) * SHADES) / SHADES;
    return hex(t < 0.5 ? mix(pale, green, t / 0.5) : mix(green, blue, (t - 0.5) / 0.5));
  }
  // Any value below the level gets at least the first red shade.
  double s = std::min(1.0, (level - coverage) / depth);
  // Rounds up, unlike the upper scale, so a tiny shortfall still moves one step from orange. With
  // depth 0.2, a shortfall of 0.01 gives 1.6, hence 2/32.
  s = std::max(1.0, std::ceil(s * SHADES)) / SHADES;
  return hex(mix(orange, dark_red, s));
}

// Needs a positive heat_cells, which is divided by below, and a heat vector of heat_cells squared
// values, stored row by row with p1 running fastest.
std::string heat_map_svg(const CoverageAudit& audit, const HeatMapCaption& caption) {
  const int cells = audit.heat_cells;
  const double level = audit.level;
  const double depth = red_depth(audit);
  std::string svg;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + fixed_text(WIDTH, 0) + "\" height=\"" +
         fixed_text(HEIGHT, 0) + "\" viewBox=\"0 0 " + fixed_text(WIDTH, 0) + " " + fixed_text(HEIGHT, 0) +
         "\" font-family=\"sans-serif\" font-size=\"13\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"" + fixed_text(PLOT_LEFT, 0) + "\" y=\"28\" font-size=\"16\">Coverage of the diffci intervals, n1 = " +
         std::to_string(caption.n1) + ", n2 = " + std::to_string(caption.n2) + ", alpha = " +
         short_text(caption.alpha) +
         "</text>\n";
  svg += "<text x=\"" + fixed_text(PLOT_LEFT, 0) + "\" y=\"50\">Lowest coverage in each of " + std::to_string(cells) +
         " x " + std::to_string(cells) + " cells; red: below the level 1 - alpha = " + fixed_text(level, 4) +
         "</text>\n";

  // Cells: one path per fill, each run of equal fill along a row one
  // rectangle, in cell units scaled onto the plot.
  std::map<std::string, std::string> paths;
  for (int i2 = 0; i2 < cells; ++i2) {
    // SVG y grows downwards while p2 grows upwards: with 12 cells, i2 = 0 lands in drawing row 11.
    const int row = cells - 1 - i2;
    int i1 = 0;
    while (i1 < cells) {
      // The cast comes before the product, so the index is computed in size_t and not in int.
      const std::string fill = coverage_colour(audit.heat[static_cast<std::size_t>(i2) * cells + i1], level, depth);
      int end = i1 + 1;
      while (end < cells && coverage_colour(audit.heat[static_cast<std::size_t>(i2) * cells + end], level, depth) == fill) {
        ++end;
      }
      // Cells 3 to 5 of drawing row 9 give "M3 9h3v1h-3z". Since the next run starts at end, each
      // cell belongs to exactly one run.
      paths[fill] += "M" + std::to_string(i1) + " " + std::to_string(row) + "h" + std::to_string(end - i1) +
                     "v1h-" + std::to_string(end - i1) + "z";
      i1 = end;
    }
  }
  // The scale applies before the shift, so a cell unit becomes 500 / cells user units. Crisp edges
  // avoid pale seams between touching rectangles.
  svg += "<g transform=\"translate(" + fixed_text(PLOT_LEFT, 0) + " " + fixed_text(PLOT_TOP, 0) + ") scale(" +
         fixed_text(PLOT_SIZE / cells, 6) + ")\" shape-rendering=\"crispEdges\">\n";
  // The map is sorted by fill, which makes the output repeatable; the paths do not overlap, so
  // their order does not affect the picture.
  for (const auto& path : paths) svg += "<path fill=\"" + path.first + "\" d=\"" + path.second + "\"/>\n";
  svg += "</g>\n";

  // Frame, the line delta = 0, ticks and axis names.
  const double right = PLOT_LEFT + PLOT_SIZE, bottom = PLOT_TOP + PLOT_SIZE;
  svg += "<rect x=\"" + fixed_text(PLOT_LEFT, 0) + "\" y=\"" + fixed_text(PLOT_TOP, 0) + "\" width=\"" + fixed_text(PLOT_SIZE, 0) +
         "\" height=\"" + fixed_text(PLOT_SIZE, 0) + "\" fill=\"none\" stroke=\"black\"/>\n";
  svg += "<line x1=\"" + fixed_text(PLOT_LEFT, 0) + "\" y1=\"" + fixed_text(bottom, 0) + "\" x2=\"" + fixed_text(right, 0) +
         "\" y2=\"" + fixed_text(PLOT_TOP, 0) + "\" stroke=\"gray\" stroke-dasharray=\"4 4\"/>\n";
  for (int t = 0; t <= 5; ++t) {
    const double f = t / 5.0, x = PLOT_LEFT + f * PLOT_SIZE, y = bottom - f * PLOT_SIZE;
    svg += "<line x1=\"" + fixed_text(x, 1) + "\" y1=\"" + fixed_text(bottom, 0) + "\" x2=\"" + fixed_text(x, 1) + "\" y2=\"" +
           fixed_text(bottom + 5, 0) + "\" stroke=\"black\"/>";
    svg += "<text x=\"" + fixed_text(x, 1) + "\" y=\"" + fixed_text(bottom + 20, 0) + "\" text-anchor=\"middle\">" +
           fixed_text(f, 1) + "</text>\n";
    svg += "<line x1=\"" + fixed_text(PLOT_LEFT - 5, 0) + "\" y1=\"" + fixed_text(y, 1) + "\" x2=\"" + fixed_text(PLOT_LEFT, 0) +
           "\" y2=\"" + fixed_text(y, 1) + "\" stroke=\"black\"/>";
    svg += "<text x=\"" + fixed_text(PLOT_LEFT - 9, 0) + "\" y=\"" + fixed_text(y + 4, 1) + "\" text-anchor=\"end\">" +
           fixed_text(f, 1) + "</text>\n";
  }
  svg += "<text x=\"" + fixed_text(PLOT_LEFT + PLOT_SIZE / 2, 0) + "\" y=\"" + fixed_text(bottom + 40, 0) +
         "\" text-anchor=\"middle\">p1</text>\n";
  svg += "<text x=\"" + fixed_text(PLOT_LEFT - 45, 0) + "\" y=\"" + fixed_text(PLOT_TOP + PLOT_SIZE / 2, 0) +
         "\" text-anchor=\"middle\">p2</text>\n";

  // Colour bar: the shades below the level in the lower part, those above
  // in the upper part, and a black line at the level.
  for (int i = 0; i < SHADES; ++i) {
    // Each pass draws one band on either side of the level, working outwards from it.
    const double above_low = level + (1.0 - level) * i / SHADES, above_high = level + (1.0 - level) * (i + 1) / SHADES;
    const double y_top = bar_y(above_high, level, depth), y_bottom = bar_y(above_low, level, depth);
    // The extra 0.3 overlaps the band below to hide hairline gaps. The colour is taken at the
    // middle of the band, away from the step edges where rounding could pick the neighbouring
    // shade.
    svg += "<rect x=\"" + fixed_text(BAR_LEFT, 0) + "\" y=\"" + fixed_text(y_top, 2) + "\" width=\"" + fixed_text(BAR_WIDTH, 0) +
           "\" height=\"" + fixed_text(y_bottom - y_top + 0.3, 2) + "\" fill=\"" +
           coverage_colour(0.5 * (above_low + above_high), level, depth) + "\"/>\n";
    const double below_high = level - depth * i / SHADES, below_low = level - depth * (i + 1) / SHADES;
    const double yb_top = bar_y(below_high, level, depth), yb_bottom = bar_y(below_low, level, depth);
    svg += "<rect x=\"" + fixed_text(BAR_LEFT, 0) + "\" y=\"" + fixed_text(yb_top, 2) + "\" width=\"" + fixed_text(BAR_WIDTH, 0) +
           "\" height=\"" + fixed_text(yb_bottom - yb_top + 0.3, 2) + "\" fill=\"" +
           coverage_colour(0.5 * (below_low + below_high), level, depth) + "\"/>\n";
  }
  const double level_y = bar_y(level, level, depth);
  svg += "<line x1=\"" + fixed_text(BAR_LEFT - 6, 0) + "\" y1=\"" + fixed_text(level_y, 2) + "\" x2=\"" +
         fixed_text(BAR_LEFT + BAR_WIDTH + 6, 0) + "\" y2=\"" + fixed_text(level_y, 2) + "\" stroke=\"black\" stroke-width=\"2\"/>\n";
  svg += "<text x=\"" + fixed_text(BAR_LEFT + BAR_WIDTH + 10, 0) + "\" y=\"" + fixed_text(level_y + 4, 2) +
         "\">1 - alpha = " + short_text(level) + "</text>\n";
  svg += "<text x=\"" + fixed_text(BAR_LEFT + BAR_WIDTH + 10, 0) + "\" y=\"" + fixed_text(PLOT_TOP + 4, 0) + "\">1</text>\n";
  // Marked "<=" because every deeper value shares this last shade.
  svg += "<text x=\"" + fixed_text(BAR_LEFT + BAR_WIDTH + 10, 0) + "\" y=\"" + fixed_text(bottom + 4, 0) + "\">&lt;= " +
         fixed_text(level - depth, 4) + "</text>\n";

  // The smallest coverage: ringed and labelled.
  const CoverageAt& low = audit.smallest;
  const double mx = PLOT_LEFT + low.p1 * PLOT_SIZE, my = bottom - low.p2 * PLOT_SIZE;
  // A wider white ring under the black one keeps the mark visible on dark and pale cells alike.
  svg += "<circle cx=\"" + fixed_text(mx, 2) + "\" cy=\"" + fixed_text(my, 2) +
         "\" r=\"8\" fill=\"none\" stroke=\"white\" stroke-width=\"4\"/>\n";
  svg += "<circle cx=\"" + fixed_text(mx, 2) + "\" cy=\"" + fixed_text(my, 2) +
         "\" r=\"8\" fill=\"none\" stroke=\"black\" stroke-width=\"2\"/>\n";
  // In the right half the label goes to the left of the ring, so that it does not run into the
  // colour bar.
  const bool left_side = low.p1 > 0.5;
  // Keeps the baseline between 84 and 564, inside the frame: at p2 = 1 the ring is at 70 and the
  // label at 84.
  const double label_y = std::min(bottom - 6.0, std::max(PLOT_TOP + 14.0, my + 4.0));
  svg += "<text x=\"" + fixed_text(mx + (left_side ? -13.0 : 13.0), 2) + "\" y=\"" + fixed_text(label_y, 2) +
         "\" text-anchor=\"" + (left_side ? "end" : "start") +
         "\" font-weight=\"bold\" stroke=\"white\" stroke-width=\"3\" paint-order=\"stroke\">lowest " +
         fixed_text(low.coverage, 5) + "</text>\n";

  // Advanced by the lambda below through its reference capture, so the order of the calls is the
  // order of the lines.
  double y = bottom + 62;
  auto line = [&](const std::string& text) {
    // Escaping here covers both the report path and the arrow from place_text.
    svg += "<text x=\"" + fixed_text(PLOT_LEFT, 0) + "\" y=\"" + fixed_text(y, 0) + "\">" + xml_escaped(text) + "</text>\n";
    y += 18;
  };
  line("Lowest coverage " + fixed_text(low.coverage, 5) + " at " + place_text(low));
  // share_below is a fraction: 0.01 prints as 1.000 %.
  line("Below the level on " + fixed_text(100.0 * audit.share_below, 3) + " % of the square; mean coverage " +
       fixed_text(audit.mean_coverage, 5));
  if (audit.certified) {
    line("Certified report: claims coverage at least 1 - alpha - 1e-9 everywhere");
  } else {
    line("At the construction's own points (deltas as reported): at least " +
         fixed_text(audit.construction.at.coverage, 5));
  }
  line("Report: " + caption.report_path);
  svg += "</svg>\n";
  return svg;
}

}  // namespace diffci
