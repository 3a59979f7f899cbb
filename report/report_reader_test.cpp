/*
 * Checks parse_report on small in-memory reports, with no files involved. The accepting tests
 * parse a 1 x 1 report and compare the stored thousandths, the line-end variants and the cells
 * left without an interval. The refusing test runs a table of broken reports through the same call
 * and matches part of each error text. The parser returns at its first failure, so a broken report
 * has to pass the checks that come before the one it is meant to trip.
 */
#include "report/report_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace diffci {

namespace {

// Must stay defined above SMALL, which is built from it during initialisation in order of
// definition. The parser strips the CR LF before comparing this line with header_line.
const std::string HEADER = "s1\ts2\tlci\tupci\r\n";

// A 1 x 1 report in diffci's layout, every outcome present.
const std::string SMALL = HEADER +
                          "0\t0\t-0.5\t0.5\r\n"
                          "0\t1\t-1\t0.063\r\n"
                          "1\t0\t-0.063\t1\r\n"
                          "1\t1\t-0.937\t0\r\n";

// Bounds are summed digit by digit as integers, so equality is exact: -0.937 gives 900 + 30 + 7 =
// 937, then the sign makes it -937.
TEST(ReportReaderTest, ReadsBoundsAsExactThousandths) {
  ReportIntervals r;
  std::string err;
  // An ASSERT, because a refused parse leaves r untouched with empty vectors, and the indexing
  // below would run past their ends.
  ASSERT_TRUE(parse_report(SMALL, 1, 1, &r, &err)) << err;
  EXPECT_EQ(r.outcome_count, 4);
  // In cell order c = x1 * 2 + x2, the same order as the lines of SMALL.
  const int lower[] = {-500, -1000, -63, -937};
  const int upper[] = {500, 63, 1000, 0};
  for (int c = 0; c < 4; ++c) {
    EXPECT_TRUE(r.present[c]);
    EXPECT_EQ(r.lower[c], lower[c]) << "cell " << c;
    EXPECT_EQ(r.upper[c], upper[c]) << "cell " << c;
  }
}

TEST(ReportReaderTest, AcceptsLfLineEndsAndTrailingEmptyLines) {
  std::string lf;
  for (char c : SMALL) {
    if (c != '\r') lf += c;
  }
  ReportIntervals crlf_report, lf_report;
  std::string err;
  ASSERT_TRUE(parse_report(SMALL, 1, 1, &crlf_report, &err)) << err;
  // The two extra line ends become empty lines, which are dropped from the back before any line is
  // checked.
  ASSERT_TRUE(parse_report(lf + "\n\n", 1, 1, &lf_report, &err)) << err;
  EXPECT_EQ(lf_report.lower, crlf_report.lower);
  EXPECT_EQ(lf_report.upper, crlf_report.upper);
  // A last line without its end is read as well.
  ASSERT_TRUE(parse_report(SMALL.substr(0, SMALL.size() - 2), 1, 1, &lf_report, &err)) << err;
  EXPECT_EQ(lf_report.upper, crlf_report.upper);
}

// The two lines kept are the fewest that pass for 1 x 1: (1, 0) supplies the last row and (0, 1)
// the last column, without which the report is refused.
TEST(ReportReaderTest, OutcomeWithoutALineHasNoInterval) {
  const std::string text = HEADER +
                           "0\t1\t-1\t0.063\r\n"
                           "1\t0\t-0.063\t1\r\n";
  ReportIntervals r;
  std::string err;
  ASSERT_TRUE(parse_report(text, 1, 1, &r, &err)) << err;
  EXPECT_EQ(r.outcome_count, 2);
  EXPECT_FALSE(r.present[r.cell(0, 0)]);
  EXPECT_TRUE(r.present[r.cell(0, 1)]);
  EXPECT_FALSE(r.present[r.cell(1, 1)]);
}

// Tests of all the ways a report can fail to match its design follow.

struct BadReport {
  const char* what;
  std::string text;
  int n1, n2;
  const char* message;  // a part of the message
};

// Where both the last row and the last column are missing, as with the header alone, the row is
// the one reported.
TEST(ReportReaderTest, RefusesReportsThatDoNotMatchTheDesign) {
  const BadReport cases[] = {
      {"empty", "", 1, 1, "the report is empty"},
      {"wrong header", "x1\tx2\tlow\thigh\r\n0\t0\t0\t0\r\n", 0, 0, "line 1 is not the header"},
      {"header with blanks", "s1 s2 lci upci\r\n", 0, 0, "line 1 is not the header"},
      {"x1 too large", HEADER + "0\t0\t-1\t1\r\n2\t0\t-1\t1\r\n", 1, 1, "line 3: outcome (2, 0) is outside the design 1 x 1"},
      {"x2 too large", HEADER + "0\t5\t-1\t1\r\n", 1, 1, "outcome (0, 5) is outside the design"},
      {"negative x1", HEADER + "-1\t0\t-1\t1\r\n", 1, 1, "outcome (-1, 0) is outside the design"},
      {"repeated", HEADER + "0\t0\t-1\t1\r\n0\t0\t-1\t1\r\n", 0, 0, "line 3: outcome (0, 0) appears a second time"},
      {"out of order", HEADER + "0\t1\t-1\t1\r\n0\t0\t-1\t1\r\n", 1, 1, "line 3: outcome (0, 0) is out of order"},
      {"three fields", HEADER + "0\t0\t-1\r\n", 0, 0, "line 2: expected 4 tab-separated fields"},
      {"five fields", HEADER + "0\t0\t-1\t1\t7\r\n", 0, 0, "found 5"},
      {"blank inside", HEADER + "0\t0\t-1\t1\r\n\r\n1\t1\t-1\t1\r\n", 1, 1, "line 3: expected 4"},
      {"x1 not whole", HEADER + "0.0\t0\t-1\t1\r\n", 0, 0, "x1 and x2 must be whole numbers"},
      {"x2 with a sign", HEADER + "0\t+0\t-1\t1\r\n", 0, 0, "x1 and x2 must be whole numbers"},
      {"bound text", HEADER + "0\t0\tabc\t1\r\n", 0, 0, "lower bound \"abc\" of (0, 0) is not a decimal number"},
      {"bound exponent", HEADER + "0\t0\t-1\t1e-005\r\n", 0, 0, "upper bound \"1e-005\" of (0, 0) is not a decimal"},
      {"bound bare point", HEADER + "0\t0\t-1.\t1\r\n", 0, 0, "is not a decimal number"},
      {"bound empty", HEADER + "0\t0\t\t1\r\n", 0, 0, "is not a decimal number"},
      {"bound too precise", HEADER + "0\t0\t-0.9365\t1\r\n", 0, 0, "has more than 3 decimals"},
      {"bound below -1", HEADER + "0\t0\t-1.001\t1\r\n", 0, 0, "lower bound \"-1.001\" of (0, 0) is outside [-1, 1]"},
      {"bound above 1", HEADER + "0\t0\t-1\t2\r\n", 0, 0, "upper bound \"2\" of (0, 0) is outside [-1, 1]"},
      {"bound far out", HEADER + "0\t0\t-123456789012\t1\r\n", 0, 0, "is outside [-1, 1]"},
      {"lower above upper", HEADER + "0\t0\t0.5\t0.25\r\n", 0, 0, "lower bound 0.5 of (0, 0) is above its upper bound 0.25"},
      {"smaller design", HEADER + "0\t0\t-1\t1\r\n0\t1\t-1\t1\r\n", 2, 1, "no outcome with x1 = 2"},
      {"no last column", HEADER + "0\t0\t-1\t1\r\n1\t0\t-1\t1\r\n", 1, 1, "no outcome with x2 = 1"},
      {"header only", HEADER, 0, 0, "no outcome with x1 = 0"},
  };
  for (const BadReport& c : cases) {
    ReportIntervals r;
    std::string err;
    EXPECT_FALSE(parse_report(c.text, c.n1, c.n2, &r, &err)) << c.what;
    // A substring search, so a case may leave out the line prefix or the end of the message.
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
  }
}

}  // namespace

}  // namespace diffci
