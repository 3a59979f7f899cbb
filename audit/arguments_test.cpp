/*
 * Exercises the audit's command line without running the program. The first test parses accepted
 * lines and compares the fields of the request, the second checks how heat map names are derived,
 * and the last walks a table of refused lines. Each row there pairs the arguments with the kind of
 * refusal and a piece of the message, so both the returned value and the wording are pinned.
 */
#include "audit/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace diffci {

namespace {

TEST(ArgumentsTest, DesignReportAndOptions) {
  AuditRequest r;
  std::string err;
  // The design alone, with a leading plus on one size; the checks after it pin the defaults, which
  // the help text repeats.
  ASSERT_EQ(parse_arguments({"10", "+12", "0.05"}, &r, &err), ArgumentCheck::ok) << err;
  EXPECT_EQ(r.n1, 10);
  EXPECT_EQ(r.n2, 12);
  EXPECT_EQ(r.alpha, 0.05);
  EXPECT_EQ(r.report_path, "");
  EXPECT_EQ(r.heat_cells, 201);
  EXPECT_EQ(r.lattice, 2000);
  EXPECT_EQ(r.threads, 0);
  EXPECT_FALSE(r.threads_given);
  EXPECT_FALSE(r.machine_readable);
  EXPECT_FALSE(r.open);

  // Options stand before, between and after the positional arguments, with values given both ways.
  // "-0" must be taken as a size and not as an option. The same request is reused, so values from
  // the first parse must be replaced.
  ASSERT_EQ(parse_arguments({"--grid", "50", "-0", "7", "5e-2", "--lattice=4000", "my report.txt", "--threads",
                             "2", "--svg=out.svg", "--open", "--format", "json"},
                            &r, &err),
            ArgumentCheck::ok)
      << err;
  EXPECT_EQ(r.n1, 0);
  EXPECT_EQ(r.n2, 7);
  // "5e-2" and 0.05 denote the same decimal and round to the same double, so exact equality is
  // right here.
  EXPECT_EQ(r.alpha, 0.05);
  EXPECT_EQ(r.report_path, "my report.txt");
  EXPECT_EQ(r.heat_cells, 50);
  EXPECT_EQ(r.lattice, 4000);
  EXPECT_EQ(r.threads, 2);
  EXPECT_TRUE(r.threads_given);
  EXPECT_EQ(r.svg_path, "out.svg");
  EXPECT_TRUE(r.open);
  EXPECT_TRUE(r.machine_readable);
  EXPECT_EQ(r.format, TableFormat::json);

  // After "--" a path may start with dashes.
  ASSERT_EQ(parse_arguments({"1", "1", ".1", "--", "--odd"}, &r, &err), ArgumentCheck::ok) << err;
  EXPECT_EQ(r.report_path, "--odd");
  // Help and version are accepted with no design at all.
  ASSERT_EQ(parse_arguments({"--help"}, &r, &err), ArgumentCheck::ok);
  EXPECT_TRUE(r.help);
  ASSERT_EQ(parse_arguments({"--version"}, &r, &err), ArgumentCheck::ok);
  EXPECT_TRUE(r.version);
}

TEST(ArgumentsTest, HeatMapSitsBesideTheReport) {
  EXPECT_EQ(heat_map_path("/tmp/abcd1.txt"), "/tmp/abcd1-coverage.svg");
  // The literal holds two backslashes before the name; the last one ends the folder, and both are
  // kept in the result.
  EXPECT_EQ(heat_map_path("C:\\Temp\\\\abcd1.txt"), "C:\\Temp\\\\abcd1-coverage.svg");
  EXPECT_EQ(heat_map_path("report"), "report-coverage.svg");
  // A ".txt" inside a folder's name is left alone, because the path does not end with it.
  EXPECT_EQ(heat_map_path("dir.txt/report"), "dir.txt/report-coverage.svg");
  // A name that is nothing but the suffix keeps it; replacing it would leave no report name in
  // front of "-coverage.svg".
  EXPECT_EQ(heat_map_path("dir/.txt"), "dir/.txt-coverage.svg");
}

// Tests of all the refusals follow.

struct BadArguments {
  std::vector<std::string> args;
  ArgumentCheck check;
  const char* message;  // a part of the message
};

// Wrong shapes come first in the table, then values that cannot serve. Some rows pin one rule
// each: "2500" is in range but no multiple of 1000, while "1000" is a multiple but below 2000.
// "1e-17" is a valid double, yet doubles just below 1 lie about 1.1e-16 apart, so 1 - alpha rounds
// to 1.
TEST(ArgumentsTest, RefusalsNameTheProblem) {
  const ArgumentCheck usage = ArgumentCheck::usage_error, value = ArgumentCheck::bad_value;
  const BadArguments cases[] = {
      {{}, usage, "give the design: N1 N2 ALPHA"},
      {{"10", "12"}, usage, "give the design"},
      {{"10", "12", "0.05", "a.txt", "b.txt"}, usage, "too many arguments: \"b.txt\""},
      {{"10", "12", "0.05", "--grid"}, usage, "--grid needs a value"},
      {{"10", "12", "0.05", "--colour"}, usage, "unknown option \"--colour\""},
      {{"10", "12", "0.05", "--format", "xml"}, usage, "--format takes tsv, csv or json, not \"xml\""},
      {{"12.5", "12", "0.05"}, value, "the size of population 1 must be a whole number, not \"12.5\""},
      {{"10", "-3", "0.05"}, value, "the size of population 2 must not be negative, not \"-3\""},
      {{"10", "0x10", "0.05"}, value, "the size of population 2 must be a whole number"},
      {{"10", "99999999999", "0.05"}, value, "the size of population 2 is too large"},
      {{"10", "12", "0"}, value, "alpha must be a number strictly between 0 and 1, not \"0\""},
      {{"10", "12", "1"}, value, "strictly between 0 and 1"},
      {{"10", "12", "nan"}, value, "strictly between 0 and 1"},
      {{"10", "12", "0x0.1p0"}, value, "strictly between 0 and 1"},
      {{"10", "12", "0.05abc"}, value, "strictly between 0 and 1"},
      {{"10", "12", "1e-400"}, value, "is too small: 1 - alpha rounds to 1"},
      {{"10", "12", "1e-17"}, value, "is too small: 1 - alpha rounds to 1"},
      {{"10", "12", "0.05", ""}, value, "the report's path is empty"},
      {{"10", "12", "0.05", "--grid", "1"}, value, "--grid takes a whole number from 2 to 1000, not \"1\""},
      {{"10", "12", "0.05", "--grid=many"}, value, "--grid takes a whole number"},
      {{"10", "12", "0.05", "--lattice", "2500"}, value, "--lattice must be a multiple of 1000, not 2500"},
      {{"10", "12", "0.05", "--lattice", "1000"}, value, "--lattice takes a whole number from 2000 to 20000"},
      {{"10", "12", "0.05", "--threads", "0"}, value, "--threads must be a whole number from 1 to 1024"},
      {{"10", "12", "0.05", "--svg="}, value, "--svg needs a path"},
  };
  for (const BadArguments& c : cases) {
    // A fresh request and message for each row, so text left by an earlier refusal cannot satisfy
    // a later one.
    AuditRequest r;
    std::string err;
    EXPECT_EQ(parse_arguments(c.args, &r, &err), c.check) << c.message;
    // Searches for a part of the message, so a row may give just the words that tell its refusal
    // apart.
    EXPECT_NE(err.find(c.message), std::string::npos) << "expected \"" << c.message << "\", got \"" << err << "\"";
  }
}

}  // namespace

}  // namespace diffci
