#include "report/report.h"

#include <string>
#include <vector>

#include "kernel/number_format.h"
#include "kernel/rounding.h"
#include "platform/platform.h"
#include "region/construction.h"

std::string report_text(const AcceptRanges& ranges, int digits) {
  std::string text = "s1\ts2\tlci\tupci\r\n";
  const int n1 = ranges.n1, n2 = ranges.n2;
  const int cells = (n1 + 1) * (n2 + 1);
  const std::vector<double>& delta = ranges.deltas;
  const int count = static_cast<int>(delta.size());
  // Every bound is a grid delta or its negation: each of these is rounded
  // and formatted once, when it is first needed. Bound b stands for delta[b]
  // for b < count and for -delta[b - count] above.
  std::vector<std::string> bound_text(2 * static_cast<std::size_t>(count));
  auto value_of = [&](int b) { return b < count ? delta[b] : -delta[b - count]; };
  // Band edges: grid value k is (k + 1/2) / count - 1, so its band runs
  // from k / count - 1 to (k + 1) / count - 1, and that of its negation from
  // (count - 1 - k) / count to (count - k) / count: whole steps, written
  // from integers with no rounding step. A lower bound takes the lower edge,
  // an upper bound the upper one.
  std::vector<std::string> edge_text(4 * static_cast<std::size_t>(count));
  auto edge_of = [&](int b, bool upper) -> const std::string& {
    std::string& t = edge_text[2 * static_cast<std::size_t>(b) + (upper ? 1 : 0)];
    if (t.empty()) {
      const int k = b < count ? b : b - count;
      const int steps = b < count ? k - count + (upper ? 1 : 0) : count - 1 - k + (upper ? 1 : 0);
      t = format_general(static_cast<double>(steps) / static_cast<double>(count));
    }
    return t;
  };
  auto text_of = [&](int b) -> const std::string& {
    std::string& t = bound_text[b];
    if (t.empty()) t = format_general(round_decimals(value_of(b), digits));
    return t;
  };
  for (int c = 0; c < cells; ++c) {
    // The accepted keys are the deltas whose region holds the outcome and
    // the negated deltas whose region holds its mirror; the grid rises with
    // its index, so the extremes of each kind sit at the ends of its range.
    const int m = cells - 1 - c;
    int lower = -1, upper = -1;
    auto take = [&](int lo, int hi) {
      if (lower < 0 || value_of(lo) < value_of(lower)) lower = lo;
      if (upper < 0 || value_of(hi) > value_of(upper)) upper = hi;
    };
    if (ranges.first[c] <= ranges.last[c]) take(ranges.first[c], ranges.last[c]);
    if (ranges.first[m] <= ranges.last[m]) take(count + ranges.last[m], count + ranges.first[m]);
    if (lower < 0) continue;
    text += std::to_string(c / (n2 + 1));
    text += '\t';
    text += std::to_string(c % (n2 + 1));
    text += '\t';
    text += ranges.band_edges ? edge_of(lower, false) : text_of(lower);
    text += '\t';
    text += ranges.band_edges ? edge_of(upper, true) : text_of(upper);
    text += "\r\n";
  }
  return text;
}

bool report_bounds(const AcceptRanges& ranges, int digits, int c, double* lower, double* upper) {
  const int cells = (ranges.n1 + 1) * (ranges.n2 + 1);
  const int count = static_cast<int>(ranges.deltas.size());
  const int m = cells - 1 - c;
  // Bound b: delta[b] below count, -delta[b - count] above, as in report_text.
  auto value_of = [&](int b) { return b < count ? ranges.deltas[b] : -ranges.deltas[b - count]; };
  int lo = -1, hi = -1;
  auto take = [&](int a, int b) {
    if (lo < 0 || value_of(a) < value_of(lo)) lo = a;
    if (hi < 0 || value_of(b) > value_of(hi)) hi = b;
  };
  if (ranges.first[c] <= ranges.last[c]) take(ranges.first[c], ranges.last[c]);
  if (ranges.first[m] <= ranges.last[m]) take(count + ranges.last[m], count + ranges.first[m]);
  if (lo < 0) return false;
  if (ranges.band_edges) {
    auto edge = [&](int b, bool up) {
      const int k = b < count ? b : b - count;
      const int steps = b < count ? k - count + (up ? 1 : 0) : count - 1 - k + (up ? 1 : 0);
      return static_cast<double>(steps) / static_cast<double>(count);
    };
    *lower = edge(lo, false);
    *upper = edge(hi, true);
  } else {
    *lower = round_decimals(value_of(lo), digits);
    *upper = round_decimals(value_of(hi), digits);
  }
  return true;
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
