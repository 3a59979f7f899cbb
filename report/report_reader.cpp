#include "report/report_reader.h"

#include "report/report.h"

namespace diffci {

namespace {

std::string line_label(int number) { return "line " + std::to_string(number) + ": "; }

// A whole number as diffci writes it: digits only, no sign, no leading
// zeros beyond a lone "0". Values beyond `limit` are refused by the caller,
// so the digits are read only up to a size that cannot overflow.
bool parse_count(const std::string& field, long* value) {
  if (field.empty() || field.size() > 9) return false;
  if (field.size() > 1 && field[0] == '0') return false;
  long v = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

// A bound as diffci writes it: an optional minus, digits, and at most three
// places after a point (a point needs digits on both sides). The result is
// in thousandths, exact. A field of more than a few digits before the point
// is out of range anyway and is refused with the range message.
enum class BoundParse { OK, MALFORMED, TOO_PRECISE, OUT_OF_RANGE };

BoundParse parse_bound(const std::string& field, int* thousandths) {
  std::size_t at = 0;
  const bool negative = !field.empty() && field[0] == '-';
  if (negative) at = 1;
  const std::size_t point = field.find('.', at);
  const std::string whole = field.substr(at, point == std::string::npos ? std::string::npos : point - at);
  const std::string fraction = point == std::string::npos ? std::string() : field.substr(point + 1);
  if (whole.empty() || (point != std::string::npos && fraction.empty())) return BoundParse::MALFORMED;
  for (char c : whole) {
    if (c < '0' || c > '9') return BoundParse::MALFORMED;
  }
  for (char c : fraction) {
    if (c < '0' || c > '9') return BoundParse::MALFORMED;
  }
  if (fraction.size() > 3) return BoundParse::TOO_PRECISE;
  std::size_t first = whole.find_first_not_of('0');
  if (first != std::string::npos && whole.size() - first > 1) return BoundParse::OUT_OF_RANGE;
  long value = (first == std::string::npos ? 0 : whole[first] - '0') * BOUND_SCALE;
  long place = BOUND_SCALE / 10;
  for (char c : fraction) {
    value += (c - '0') * place;
    place /= 10;
  }
  if (value > BOUND_SCALE) return BoundParse::OUT_OF_RANGE;
  *thousandths = static_cast<int>(negative ? -value : value);
  return BoundParse::OK;
}

// Splits at tabs; an empty field stays as an empty string.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

std::string quoted_field(const std::string& field) { return "\"" + field + "\""; }

}  // namespace

bool parse_report(const std::string& text, int n1, int n2, ReportIntervals* report, std::string* err) {
  // Lines end in LF, optionally preceded by CR; a last line without an end
  // is taken as it is.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();

  if (lines.empty()) {
    *err = "the report is empty: no header \"s1 s2 lci upci\"";
    return false;
  }
  if (lines[0] != header_line('\t', "")) {
    *err = "line 1 is not the header of a diffci report (s1, s2, lci, upci separated by tabs)";
    return false;
  }

  ReportIntervals result;
  result.n1 = n1;
  result.n2 = n2;
  const int cells = (n1 + 1) * (n2 + 1);
  result.present.assign(cells, 0);
  result.lower.assign(cells, 0);
  result.upper.assign(cells, 0);

  const std::string design = std::to_string(n1) + " x " + std::to_string(n2);
  int previous = -1;
  bool last_row_seen = false, last_column_seen = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    const std::string here = line_label(number);
    const std::vector<std::string> fields = split_tabs(lines[i]);
    if (fields.size() != 4) {
      *err = here + "expected 4 tab-separated fields (x1, x2, lower, upper), found " +
             std::to_string(fields.size());
      return false;
    }
    long x1 = 0, x2 = 0;
    if (!parse_count(fields[0], &x1) || !parse_count(fields[1], &x2)) {
      const bool negative = (!fields[0].empty() && fields[0][0] == '-') ||
                            (!fields[1].empty() && fields[1][0] == '-');
      *err = here + (negative ? "outcome (" + fields[0] + ", " + fields[1] + ") is outside the design " + design
                              : "x1 and x2 must be whole numbers, found \"" + fields[0] + "\" and \"" +
                                    fields[1] + "\"");
      return false;
    }
    const std::string outcome = "(" + std::to_string(x1) + ", " + std::to_string(x2) + ")";
    if (x1 > n1 || x2 > n2) {
      *err = here + "outcome " + outcome + " is outside the design " + design +
             " (0 <= x1 <= " + std::to_string(n1) + ", 0 <= x2 <= " + std::to_string(n2) + ")";
      return false;
    }
    const int c = result.cell(static_cast<int>(x1), static_cast<int>(x2));
    if (c <= previous) {
      *err = here + "outcome " + outcome +
             (result.present[c] ? " appears a second time" : " is out of order (diffci lists x1, then x2, ascending)");
      return false;
    }
    previous = c;

    int bounds[2] = {0, 0};
    for (int b = 0; b < 2; ++b) {
      const std::string& field = fields[2 + b];
      const char* name = b == 0 ? "lower bound " : "upper bound ";
      switch (parse_bound(field, &bounds[b])) {
        case BoundParse::OK:
          break;
        case BoundParse::MALFORMED:
          *err = here + name + quoted_field(field) + " of " + outcome + " is not a decimal number";
          return false;
        case BoundParse::TOO_PRECISE:
          *err = here + name + quoted_field(field) + " of " + outcome +
                 " has more than 3 decimals; diffci reports bounds to 3 decimals";
          return false;
        case BoundParse::OUT_OF_RANGE:
          *err = here + name + quoted_field(field) + " of " + outcome + " is outside [-1, 1]";
          return false;
      }
    }
    if (bounds[0] > bounds[1]) {
      *err = here + "lower bound " + fields[2] + " of " + outcome + " is above its upper bound " + fields[3];
      return false;
    }
    result.present[c] = 1;
    result.lower[c] = bounds[0];
    result.upper[c] = bounds[1];
    ++result.outcome_count;
    if (x1 == n1) last_row_seen = true;
    if (x2 == n2) last_column_seen = true;
  }

  // Any report of diffci for (n1, n2) has the lines of (n1, 0) and (0, n2):
  // they are the most probable outcomes at every nuisance point of the most
  // negative and most positive deltas. A report without any outcome in the
  // last row or column was therefore written for a smaller design.
  if (!last_row_seen || !last_column_seen) {
    const bool row = !last_row_seen;
    *err = "the report has no outcome with " + std::string(row ? "x1 = " : "x2 = ") +
           std::to_string(row ? n1 : n2) + ": it was not written for the design " + design;
    return false;
  }
  *report = std::move(result);
  return true;
}

std::string report_text(const ReportIntervals& report) {
  std::vector<diffci::Interval> intervals;
  for (int x1 = 0; x1 <= report.n1; ++x1) {
    for (int x2 = 0; x2 <= report.n2; ++x2) {
      const int c = report.cell(x1, x2);
      if (!report.present[c]) continue;
      diffci::Interval interval;
      interval.x1 = x1;
      interval.x2 = x2;
      interval.accepted = true;
      // k / 1000.0 is the double nearest to k thousandths, as the rounding
      // of the construction's bounds gives it.
      interval.lower = report.lower[c] / static_cast<double>(BOUND_SCALE);
      interval.upper = report.upper[c] / static_cast<double>(BOUND_SCALE);
      intervals.push_back(interval);
    }
  }
  return report_text(intervals);
}

}  // namespace diffci
