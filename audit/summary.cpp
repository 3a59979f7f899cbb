#include "audit/text_format.h"
#include "audit/summary.h"

#include <algorithm>
#include <cstdio>

#include "audit/coverage.h"
#include "audit/report_reader.h"

namespace {

// A label padded to the width of the table's first column.
std::string label(const std::string& text) {
  constexpr std::size_t COLUMN = 34;
  std::string padded = "  " + text;
  padded.resize(std::max(COLUMN, padded.size() + 1), ' ');
  return padded;
}

std::string place(double p1, double p2) { return "p1 = " + fixed_text(p1, 4) + ", p2 = " + fixed_text(p2, 4); }

}  // namespace

std::string summary_table(const std::string& report_path, double alpha, const ReportIntervals& report,
                          const CoverageAudit& audit, const CoverageSettings& settings) {
  const std::string level = short_text(audit.level);
  std::string text;
  text += "Coverage of the intervals in " + report_path + "\n";
  text += "design n1 = " + std::to_string(report.n1) + ", n2 = " + std::to_string(report.n2) +
          ", alpha = " + short_text(alpha) + ": the promise is coverage >= 1 - alpha = " + level +
          " for every (p1, p2)\n\n";

  const CoverageAt& low = audit.smallest;
  text += label("smallest coverage") + fixed_text(low.coverage, 5) + "  at " + place(low.p1, low.p2) + ", delta ";
  if (low.approach == 0) {
    text += "= " + fixed_text(low.delta, 4) + "\n";
  } else {
    text += "-> " + fixed_text(low.delta, 3) + (low.approach > 0 ? " from above" : " from below") + "\n";
    const int others = low.edge_count - 1;
    text += label("") + "         (just " + (low.approach > 0 ? "above the upper" : "below the lower") +
            " end of the interval of (" + std::to_string(low.edge_x1) + ", " + std::to_string(low.edge_x2) + ")" +
            (others > 0 ? " and of " + std::to_string(others) + (others == 1 ? " other" : " others") : "") + ")\n";
  }
  text += label("share of the square below " + level) + fixed_text(100.0 * audit.share_below, 3) + " %\n";
  text += label("mean coverage") + fixed_text(audit.mean_coverage, 5) + "\n";
  text += label("expected interval width") + fixed_text(audit.mean_width, 5) + "  (mean over the square)\n";

  if (audit.certified) {
    const bool claim = low.coverage >= audit.level - CERTIFIED_CLAIM;
    text += label("certified claim") + "coverage >= " + level + " - 1e-9 everywhere: " +
            (claim ? "it holds" : "it FAILS: the report does not keep its certificate's claim") + "\n\n";
  } else {
    const ConstructionMinimum& own = audit.construction;
    const bool holds = own.at.coverage >= audit.level - PROMISE_TOLERANCE;
    text += label("smallest at the construction's") + fixed_text(own.at.coverage, 5) + "  at " +
            place(own.at.p1, own.at.p2) + ", delta = " + fixed_text(own.at.delta, 3) + " (grid value " +
            fixed_text(own.grid_delta, 4) + (own.mirrored ? ", mirrored" : "") + ")\n";
    text += label("own points") + "         " +
            (holds ? "the promise holds there" : "BELOW the level: the report does not keep the promise") + "\n\n";
  }

  const int cells = (report.n1 + 1) * (report.n2 + 1);
  text += "  " + std::to_string(report.outcome_count) + " of " + std::to_string(cells) +
          " outcomes have an interval; sampled every " + short_text(1.0 / settings.lattice) +
          " in p1 and p2, with both one-sided limits at every interval end\n";
  return text;
}
