/*
 * Turns a computed result into the text the command line prints, either the whole table or one
 * outcome. Tabs and commas share the report's header and line writers, called with LF ends, while
 * json is assembled here from a list of interval pointers. Each call makes its own BoundTexts for
 * the bounds it writes.
 */
#include "report/table_format.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "report/report.h"

namespace diffci {

namespace {

char separator_of(TableFormat format) { return format == TableFormat::csv ? ',' : '\t'; }

std::string json_entry(const diffci::Interval& interval, BoundTexts* texts) {
  std::string entry = "{\"x1\": " + std::to_string(interval.x1) + ", \"x2\": " + std::to_string(interval.x2);
  if (interval.accepted) {
    entry += ", \"lower\": " + texts->of(interval.lower) + ", \"upper\": " + texts->of(interval.upper) + "}";
  } else {
    // JSON has no literal for NaN, so the bounds of an unaccepted interval are not read but
    // written as null.
    entry += ", \"lower\": null, \"upper\": null}";
  }
  return entry;
}

// The pointers must stay valid for the call. The comma goes before each entry but the first, so
// none trails; an empty list closes at once, as "intervals": [].
std::string json_text(const diffci::Result& result, const std::vector<const diffci::Interval*>& intervals) {
  std::string text = "{\"n1\": " + std::to_string(result.n1) + ", \"n2\": " + std::to_string(result.n2) +
                     ", \"alpha\": " + shortest_decimal(result.alpha) + ", \"method\": \"" +
                     method_name(result.method) + "\",\n \"intervals\": [";
  BoundTexts texts;
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    text += i == 0 ? "\n  " : ",\n  ";
    text += json_entry(*intervals[i], &texts);
  }
  text += intervals.empty() ? "]}\n" : "\n ]}\n";
  return text;
}

}  // namespace

// Names match exactly, in lower case; on false `*format` keeps its old value.
bool parse_table_format(const std::string& name, TableFormat* format) {
  if (name == "tsv") *format = TableFormat::tsv;
  else if (name == "csv") *format = TableFormat::csv;
  else if (name == "json") *format = TableFormat::json;
  else return false;
  return true;
}

std::string table_text(const diffci::Result& result, TableFormat format) {
  if (format == TableFormat::json) {
    std::vector<const diffci::Interval*> accepted;
    for (const diffci::Interval& interval : result.intervals) {
      if (interval.accepted) accepted.push_back(&interval);
    }
    return json_text(result, accepted);
  }
  const char separator = separator_of(format);
  std::string text = header_line(separator, "\n");
  // A rough size that counts unaccepted outcomes too; longer lines merely make the string grow.
  text.reserve(text.size() + 24 * result.intervals.size());
  BoundTexts texts;
  for (const diffci::Interval& interval : result.intervals)
    if (interval.accepted) append_interval_line(interval, separator, "\n", &texts, &text);
  return text;
}

std::string outcome_text(const diffci::Result& result, int x1, int x2, TableFormat format) {
  const diffci::Interval& interval = result.at(x1, x2);
  // Unlike table_text, this passes on an unaccepted interval, which is how null bounds come about.
  if (format == TableFormat::json) return json_text(result, {&interval});
  BoundTexts texts;
  std::string text = header_line(separator_of(format), "\n");
  append_interval_line(interval, separator_of(format), "\n", &texts, &text);
  return text;
}

std::string shortest_decimal(double value) {
  char buf[32];
  // Seventeen significant digits bring back any finite double, so the loop ends on a text that
  // does; 0.05 stops at precision 1.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, value);
    if (std::strtod(buf, nullptr) == value) break;
  }
  return buf;
}

}  // namespace diffci
