#include "audit/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ArgumentsTest, DesignReportAndOptions) {
  AuditRequest r;
  std::string err;
  ASSERT_TRUE(parse_arguments({"10", "+12", "0.05"}, &r, &err)) << err;
  EXPECT_EQ(r.n1, 10);
  EXPECT_EQ(r.n2, 12);
  EXPECT_EQ(r.alpha, 0.05);
  EXPECT_EQ(r.report_path, "");
  EXPECT_EQ(r.heat_cells, 201);
  EXPECT_EQ(r.lattice, 2000);
  EXPECT_EQ(r.threads, 0);
  EXPECT_TRUE(r.open);

  ASSERT_TRUE(parse_arguments({"--grid", "50", "0", "7", "5e-2", "--lattice=4000", "my report.txt", "--threads",
                               "2", "--svg=out.svg", "--no-open"},
                              &r, &err))
      << err;
  EXPECT_EQ(r.n1, 0);
  EXPECT_EQ(r.n2, 7);
  EXPECT_EQ(r.alpha, 0.05);
  EXPECT_EQ(r.report_path, "my report.txt");
  EXPECT_EQ(r.heat_cells, 50);
  EXPECT_EQ(r.lattice, 4000);
  EXPECT_EQ(r.threads, 2);
  EXPECT_EQ(r.svg_path, "out.svg");
  EXPECT_FALSE(r.open);

  // After "--" a path may start with dashes.
  ASSERT_TRUE(parse_arguments({"1", "1", ".1", "--", "--odd"}, &r, &err)) << err;
  EXPECT_EQ(r.report_path, "--odd");
  ASSERT_TRUE(parse_arguments({"--help"}, &r, &err));
  EXPECT_TRUE(r.help);
}

TEST(ArgumentsTest, HeatMapSitsBesideTheReport) {
  EXPECT_EQ(heat_map_path("/tmp/abcd1.txt"), "/tmp/abcd1-coverage.svg");
  EXPECT_EQ(heat_map_path("C:\\Temp\\\\abcd1.txt"), "C:\\Temp\\\\abcd1-coverage.svg");
  EXPECT_EQ(heat_map_path("report"), "report-coverage.svg");
  EXPECT_EQ(heat_map_path("dir.txt/report"), "dir.txt/report-coverage.svg");
  EXPECT_EQ(heat_map_path("dir/.txt"), "dir/.txt-coverage.svg");
}

// Tests of all the refusals follow.

struct BadArguments {
  std::vector<std::string> args;
  const char* message;  // a part of the message
};

TEST(ArgumentsTest, RefusalsNameTheProblem) {
  const BadArguments cases[] = {
      {{}, "give the design: N1 N2 ALPHA"},
      {{"10", "12"}, "give the design"},
      {{"10", "12", "0.05", "a.txt", "b.txt"}, "too many arguments: b.txt"},
      {{"12.5", "12", "0.05"}, "n1 must be a whole number from 0 up, not \"12.5\""},
      {{"10", "-3", "0.05"}, "n2 must be a whole number"},
      {{"10", "0x10", "0.05"}, "n2 must be a whole number"},
      {{"10", "99999999999", "0.05"}, "n2 must be a whole number"},
      {{"10", "12", "0"}, "alpha must be a decimal number strictly between 0 and 1, not \"0\""},
      {{"10", "12", "1"}, "strictly between 0 and 1"},
      {{"10", "12", "nan"}, "strictly between 0 and 1"},
      {{"10", "12", "0x0.1p0"}, "strictly between 0 and 1"},
      {{"10", "12", "0.05abc"}, "strictly between 0 and 1"},
      {{"10", "12", "1e-400"}, "strictly between 0 and 1"},
      {{"10", "12", "1e-17"}, "is too small: 1 - alpha is 1"},
      {{"10", "12", "0.05", ""}, "the report's path is empty"},
      {{"10", "12", "0.05", "--grid"}, "--grid needs a value"},
      {{"10", "12", "0.05", "--grid", "1"}, "--grid takes a whole number from 2 to 1000, not \"1\""},
      {{"10", "12", "0.05", "--grid=many"}, "--grid takes a whole number"},
      {{"10", "12", "0.05", "--lattice", "2500"}, "--lattice must be a multiple of 1000, not 2500"},
      {{"10", "12", "0.05", "--lattice", "1000"}, "--lattice takes a whole number from 2000 to 20000"},
      {{"10", "12", "0.05", "--threads", "0"}, "--threads takes a whole number from 1 to 256"},
      {{"10", "12", "0.05", "--svg="}, "--svg needs a path"},
      {{"10", "12", "0.05", "--colour"}, "unknown option --colour"},
  };
  for (const BadArguments& c : cases) {
    AuditRequest r;
    std::string err;
    EXPECT_FALSE(parse_arguments(c.args, &r, &err)) << c.message;
    EXPECT_NE(err.find(c.message), std::string::npos) << "expected \"" << c.message << "\", got \"" << err << "\"";
  }
}

}  // namespace
