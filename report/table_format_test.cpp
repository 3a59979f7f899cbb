/*
 * Checks the printed forms of hand-made results against whole expected strings, without computing
 * any regions. The same results also go through report_text, so the table and the report are held
 * to the same lines and differ only in their line ends. The name parser and the shortest decimal
 * form are tested on their own at the end.
 */
#include "report/table_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "kernel/number_format.h"
#include "report/report.h"

namespace diffci {

namespace {

// A 1 x 0 design whose outcome (1, 0) no region accepts.
diffci::Result partly_accepted() {
  diffci::Result result;
  result.n1 = 1;
  result.n2 = 0;
  result.alpha = 0.1;
  diffci::Interval first;
  first.accepted = true;
  first.lower = -0.5;
  first.upper = 0.063;
  // The grid values differ from the bounds, so a format that printed them instead would fail the
  // comparison.
  first.lower_grid = -0.4995;
  first.upper_grid = 0.0625;
  diffci::Interval second;
  second.x1 = 1;
  // NaN bounds would show up in the text if a format printed them for the outcome without an
  // interval.
  second.lower = second.upper = second.lower_grid = second.upper_grid = std::nan("");
  result.intervals = {first, second};
  return result;
}

// A table drops the unaccepted outcome, while outcome_text still gives it a line with empty
// fields, or nulls in json.
TEST(TableFormatTest, OutcomeWithoutAnIntervalInEachFormat) {
  const diffci::Result result = partly_accepted();
  struct Case {
    TableFormat format;
    // `table` is the whole result, `accepted` the outcome (0, 0) alone and `refused` the outcome
    // (1, 0) alone. The first two are equal here because (0, 0) is the one accepted outcome.
    std::string table, accepted, refused;
  };
  const Case cases[] = {
      {TableFormat::tsv, "s1\ts2\tlci\tupci\n0\t0\t-0.5\t0.063\n", "s1\ts2\tlci\tupci\n0\t0\t-0.5\t0.063\n",
       "s1\ts2\tlci\tupci\n1\t0\t\t\n"},
      {TableFormat::csv, "s1,s2,lci,upci\n0,0,-0.5,0.063\n", "s1,s2,lci,upci\n0,0,-0.5,0.063\n",
       "s1,s2,lci,upci\n1,0,,\n"},
      {TableFormat::json,
       "{\"n1\": 1, \"n2\": 0, \"alpha\": 0.1, \"method\": \"classic\",\n \"intervals\": [\n"
       "  {\"x1\": 0, \"x2\": 0, \"lower\": -0.5, \"upper\": 0.063}\n ]}\n",
       "{\"n1\": 1, \"n2\": 0, \"alpha\": 0.1, \"method\": \"classic\",\n \"intervals\": [\n"
       "  {\"x1\": 0, \"x2\": 0, \"lower\": -0.5, \"upper\": 0.063}\n ]}\n",
       "{\"n1\": 1, \"n2\": 0, \"alpha\": 0.1, \"method\": \"classic\",\n \"intervals\": [\n"
       "  {\"x1\": 1, \"x2\": 0, \"lower\": null, \"upper\": null}\n ]}\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(table_text(result, c.format), c.table);
    EXPECT_EQ(outcome_text(result, 0, 0, c.format), c.accepted);
    EXPECT_EQ(outcome_text(result, 1, 0, c.format), c.refused);
  }
  // The report has no line for it either.
  EXPECT_EQ(diffci::report_text(result), "s1\ts2\tlci\tupci\r\n0\t0\t-0.5\t0.063\r\n");
}

// Thousands of distinct bounds, so that the table of their texts grows
// between the two bounds of some line: every line still shows both.
TEST(TableFormatTest, EveryBoundOfManyDistinctOnes) {
  diffci::Result result;
  result.n2 = 2000;
  std::string tsv = "s1\ts2\tlci\tupci\n", report = "s1\ts2\tlci\tupci\r\n", json;
  for (int x2 = 0; x2 <= result.n2; ++x2) {
    diffci::Interval i;
    i.x2 = x2;
    i.accepted = true;
    // Lower bounds are whole thousandths and later upper bounds odd multiples of 0.00025, so the
    // two never share a text: x2 = 1 gives -0.999 and 0.00075. After the first line each line
    // therefore brings two new texts.
    i.lower = i.lower_grid = (x2 - 1000) / 1000.0;
    // The first line's two bounds are one text, so that the table grows
    // at the second text of a later line whichever text is made first.
    i.upper = i.upper_grid = x2 == 0 ? i.lower : (x2 + 0.5) / 2000.0;
    result.intervals.push_back(i);
    const std::string lower = format_general(i.lower), upper = format_general(i.upper);
    tsv += "0\t" + std::to_string(x2) + "\t" + lower + "\t" + upper + "\n";
    report += "0\t" + std::to_string(x2) + "\t" + lower + "\t" + upper + "\r\n";
    json += std::string(x2 == 0 ? "\n  " : ",\n  ") + "{\"x1\": 0, \"x2\": " + std::to_string(x2) +
            ", \"lower\": " + lower + ", \"upper\": " + upper + "}";
  }
  EXPECT_EQ(table_text(result, TableFormat::tsv), tsv);
  EXPECT_EQ(diffci::report_text(result), report);
  const std::string json_table = table_text(result, TableFormat::json);
  // Only the list is compared, from behind the first bracket; the design and alpha before it are
  // left to the test above.
  EXPECT_EQ(json_table.substr(json_table.find('[') + 1), json + "\n ]}\n");
}

TEST(TableFormatTest, NamesAndNumbers) {
  // Starts at a format other than the first one parsed, so that the check shows the value was
  // written.
  TableFormat format = TableFormat::tsv;
  EXPECT_TRUE(parse_table_format("json", &format));
  EXPECT_EQ(format, TableFormat::json);
  EXPECT_TRUE(parse_table_format("csv", &format));
  EXPECT_EQ(format, TableFormat::csv);
  EXPECT_FALSE(parse_table_format("TSV", &format));
  EXPECT_FALSE(parse_table_format("", &format));
  // Includes values that need 16 digits, such as 1.0 / 3.0, and the smallest positive double,
  // 5e-324.
  for (double v : {0.05, 0.1, 1e-16, 0.9999999999999999, 1.0 / 3.0, 5e-324}) {
    EXPECT_EQ(std::strtod(shortest_decimal(v).c_str(), nullptr), v) << shortest_decimal(v);
  }
  // Reading back alone would also pass with 17 digits, which give 0.050000000000000003; these
  // lines check that the text is short.
  EXPECT_EQ(shortest_decimal(0.05), "0.05");
  EXPECT_EQ(shortest_decimal(1e-16), "1e-16");
}

}  // namespace

}  // namespace diffci
