/*
 * Turns the figures of a finished coverage audit into text, computing no coverage of its own. One
 * path writes a table for people, with rounded numbers and a verdict in words; the other collects
 * named values once and writes them as json, csv or tsv. Both read the same audit and judge
 * coverage at the construction's own points with the same tolerance. The quoting helpers serve the
 * second path, where the report's path is the one value that can hold arbitrary characters.
 */
#include "audit/summary.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "audit/coverage.h"
#include "audit/text_format.h"
#include "report/report_reader.h"

namespace diffci {

namespace {

// A label padded to the width of the table's first column.
std::string label(const std::string& text) {
  constexpr std::size_t COLUMN = 34;
  std::string padded = "  " + text;
  // At least one blank follows the text even when it outgrows the column: 34 characters with the
  // indent become 35.
  padded.resize(std::max(COLUMN, padded.size() + 1), ' ');
  return padded;
}

std::string place(double p1, double p2) { return "p1 = " + fixed_text(p1, 4) + ", p2 = " + fixed_text(p2, 4); }

}  // namespace

std::string summary_table(const std::string& report_path, double alpha, const ReportIntervals& report,
                          const CoverageAudit& audit, const CoverageSettings& settings) {
  // Six significant digits at most, for display; the verdicts below compare with audit.level
  // itself.
  const std::string level = short_text(audit.level);
  std::string text;
  text += "Coverage of the intervals in " + report_path + "\n";
  text += "design n1 = " + std::to_string(report.n1) + ", n2 = " + std::to_string(report.n2) +
          ", alpha = " + short_text(alpha) + ": the promise is coverage >= 1 - alpha = " + level +
          " for every (p1, p2)\n\n";

  const CoverageAt& low = audit.smallest;
  text += label("smallest coverage") + fixed_text(low.coverage, 5) + "  at " + place(low.p1, low.p2) + ", delta ";
  // An approach of 0 means the minimum is reached at delta itself. Otherwise it is a one-sided
  // limit, positive from above and negative from below, and the outcome whose interval ends there
  // is named.
  if (low.approach == 0) {
    text += "= " + fixed_text(low.delta, 4) + "\n";
  } else {
    text += "-> " + fixed_text(low.delta, 3) + (low.approach > 0 ? " from above" : " from below") + "\n";
    // edge_count includes the outcome named in the text, so 3 prints "and of 2 others" and 1 adds
    // nothing.
    const int others = low.edge_count - 1;
    // The nine blanks span a coverage such as 0.94987 and the two spaces after it, which lines the
    // remark up under "at".
    text += label("") + "         (just " + (low.approach > 0 ? "above the upper" : "below the lower") +
            " end of the interval of (" + std::to_string(low.edge_x1) + ", " + std::to_string(low.edge_x2) + ")" +
            (others > 0 ? " and of " + std::to_string(others) + (others == 1 ? " other" : " others") : "") + ")\n";
  }
  // share_below is a fraction, shown here as a percentage; summary_figures writes the fraction as
  // it is.
  text += label("share of the square below " + level) + fixed_text(100.0 * audit.share_below, 3) + " %\n";
  text += label("mean coverage") + fixed_text(audit.mean_coverage, 5) + "\n";
  text += label("expected interval width") + fixed_text(audit.mean_width, 5) + "  (mean over the square)\n";

  if (audit.certified) {
    // A certified report is judged by the smallest coverage over the whole square. The "1e-9" in
    // the text below is a literal, so it must change together with CERTIFIED_CLAIM.
    const bool claim = low.coverage >= audit.level - CERTIFIED_CLAIM;
    text += label("certified claim") + "coverage >= " + level + " - 1e-9 everywhere: " +
            (claim ? "it holds" : "it FAILS: the report does not keep its certificate's claim") + "\n\n";
  } else {
    const ConstructionMinimum& own = audit.construction;
    // The test uses the full double, not the five places printed: at level 0.95 a coverage of
    // 0.949999999 shows as 0.95000 and is still reported as below.
    const bool holds = own.at.coverage >= audit.level - PROMISE_TOLERANCE;
    text += label("smallest at the construction's") + fixed_text(own.at.coverage, 5) + "  at " +
            place(own.at.p1, own.at.p2) + ", delta = " + fixed_text(own.at.delta, 3) + " (grid value " +
            fixed_text(own.grid_delta, 4) + (own.mirrored ? ", mirrored" : "") + ")\n";
    text += label("own points") + "         " +
            (holds ? "the promise holds there" : "BELOW the level: the report does not keep the promise") + "\n\n";
  }

  // Counts run from 0 to n inclusive, so a 10 x 12 design has 11 * 13 = 143 outcomes.
  const int cells = (report.n1 + 1) * (report.n2 + 1);
  // The lattice setting is the number of steps per unit: 2000 prints as 0.0005.
  text += "  " + std::to_string(report.outcome_count) + " of " + std::to_string(cells) +
          " outcomes have an interval; sampled every " + short_text(1.0 / settings.lattice) +
          " in p1 and p2, with both one-sided limits at every interval end\n";
  return text;
}

namespace {

std::string json_string(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // characters; as unsigned they are copied unchanged, which keeps UTF-8 paths intact.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (u < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string csv_field(const std::string& text) {
  // Only a comma, a quote or a line break forces quoting; other fields go out as they are.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    // A quote inside the field is doubled, so a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

bool summary_figures(const std::string& report_path, double alpha, const ReportIntervals& report,
                     const CoverageAudit& audit, const CoverageSettings& settings, bool diffci_report,
                     TableFormat format,
                     std::string* text, std::string* err) {
  const CoverageAt& low = audit.smallest;
  const ConstructionMinimum& own = audit.construction;
  // Keep this test equal to the one in summary_table, or the two outputs could disagree about the
  // same report.
  const bool holds = own.at.coverage >= audit.level - PROMISE_TOLERANCE;
  // Each figure with its value as text, and whether json takes it as a string.
  struct Figure {
    const char* name;
    std::string value;
    bool is_text;
  };
  // The order here is the column order of tsv and csv, which scripts reading by position depend
  // on. The true and false values are not marked as text, so json gets them as bare booleans.
  const std::vector<Figure> figures = {
      {"n1", std::to_string(report.n1), false},
      {"n2", std::to_string(report.n2), false},
      {"alpha", shortest_decimal(alpha), false},
      {"report", report_path, true},
      {"diffci_report", diffci_report ? "true" : "false", false},
      {"smallest_coverage", shortest_decimal(low.coverage), false},
      {"smallest_p1", shortest_decimal(low.p1), false},
      {"smallest_p2", shortest_decimal(low.p2), false},
      {"smallest_delta", shortest_decimal(low.delta), false},
      {"smallest_side", low.approach == 0 ? "at" : low.approach > 0 ? "above" : "below", true},
      {"share_below", shortest_decimal(audit.share_below), false},
      {"mean_coverage", shortest_decimal(audit.mean_coverage), false},
      {"expected_width", shortest_decimal(audit.mean_width), false},
      {"construction_smallest", shortest_decimal(own.at.coverage), false},
      {"construction_p1", shortest_decimal(own.at.p1), false},
      {"construction_p2", shortest_decimal(own.at.p2), false},
      {"construction_delta", shortest_decimal(own.at.delta), false},
      {"promise_holds", holds ? "true" : "false", false},
      {"outcomes_with_interval", std::to_string(report.outcome_count), false},
      {"outcomes", std::to_string((report.n1 + 1) * (report.n2 + 1)), false},
      {"lattice", std::to_string(settings.lattice), false},
  };
  std::string out;
  // json returns before the tab check below, since json_string can escape those characters.
  if (format == TableFormat::json) {
    out = "{";
    for (std::size_t i = 0; i < figures.size(); ++i) {
      out += i == 0 ? "" : ", ";
      out += std::string("\"") + figures[i].name + "\": ";
      out += figures[i].is_text ? json_string(figures[i].value) : figures[i].value;
    }
    *text = out + "}\n";
    return true;
  }
  const bool csv = format == TableFormat::csv;
  std::string names, values;
  for (std::size_t i = 0; i < figures.size(); ++i) {
    const std::string& value = figures[i].value;
    // tsv has no quoting here, so a tab or line break would split the field or the row. The
    // function gives up before *text is written.
    if (!csv && value.find_first_of("\t\r\n") != std::string::npos) {
      *err = "the report's path holds a tab or a line break, which a tsv field cannot: use --format csv or json";
      return false;
    }
    // The names hold no commas or quotes, so only the values go through csv_field.
    names += (i == 0 ? "" : csv ? "," : "\t") + std::string(figures[i].name);
    values += (i == 0 ? "" : csv ? "," : "\t") + (csv ? csv_field(value) : value);
  }
  *text = names + "\n" + values + "\n";
  return true;
}

}  // namespace diffci
