#include "report/report.h"

#include <algorithm>

#include "kernel/number_format.h"
#include "kernel/rounding.h"
#include "platform/platform.h"
#include "region/construction.h"

std::string report_text(const AcceptRanges& ranges, int digits) {
  std::string text = "s1\ts2\tlci\tupci\r\n";
  const int n1 = ranges.n1, n2 = ranges.n2;
  const int cells = (n1 + 1) * (n2 + 1);
  const std::vector<double>& delta = ranges.deltas;
  for (int c = 0; c < cells; ++c) {
    // The accepted keys are the deltas whose region holds the outcome and
    // the negated deltas whose region holds its mirror; the grid rises with
    // its index, so the extremes of each kind sit at the ends of its range.
    const int m = cells - 1 - c;
    bool any = false;
    double lower = 0.0, upper = 0.0;
    auto take = [&](double lo, double hi) {
      lower = any ? std::min(lower, lo) : lo;
      upper = any ? std::max(upper, hi) : hi;
      any = true;
    };
    if (ranges.first[c] <= ranges.last[c]) take(delta[ranges.first[c]], delta[ranges.last[c]]);
    if (ranges.first[m] <= ranges.last[m]) take(-delta[ranges.last[m]], -delta[ranges.first[m]]);
    if (!any) continue;
    const double up = round_decimals(upper, digits);
    const double low = round_decimals(lower, digits);
    text += std::to_string(c / (n2 + 1));
    text += '\t';
    text += std::to_string(c % (n2 + 1));
    text += '\t';
    text += format_general(low);
    text += '\t';
    text += format_general(up);
    text += "\r\n";
  }
  return text;
}

bool publish_report(const std::string& text, std::string* err, std::string* warning) {
  std::string dir;
  if (!platform::temp_directory(&dir, err)) return false;
  const std::string path = platform::report_path(dir);
  std::string why;
  if (!platform::replace_file(path, text, &why)) {
    *err = "cannot write the report " + path + ": " + why;
    return false;
  }
  if (!platform::open_in_editor(path, &why)) *warning = "the report is " + path + "; " + why;
  return true;
}
