/*
 * Checks that read_report names the path or the reason when the file is absent or is a directory.
 */
#include "app/run.h"

#include <gtest/gtest.h>

#include <string>

#include "report/report_reader.h"

namespace diffci {

namespace {

TEST(ReportFileTest, FileThatCannotBeReadIsNamed) {
  ReportIntervals r;
  std::string err;
  EXPECT_FALSE(read_report("/nonexistent-folder/abcd1.txt", 1, 1, &r, &err));
  EXPECT_EQ(err, "there is no report at /nonexistent-folder/abcd1.txt");
  // The root folder exists, so it passes the first check and reaches the directory one.
  EXPECT_FALSE(read_report("/", 1, 1, &r, &err));
  EXPECT_NE(err.find("is a directory"), std::string::npos) << err;
}

}  // namespace

}  // namespace diffci
