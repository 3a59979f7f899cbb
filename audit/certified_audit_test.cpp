// The certified method's reports as the audit reads them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audit/arguments.h"
#include "audit/coverage.h"
#include "report/report_reader.h"
#include "audit/summary.h"
#include "region/construction.h"
#include "report/report.h"

namespace diffci {

namespace {

struct Design {
  int n1;
  int n2;
  double alpha;
};

ReportIntervals certified_report(const Design& d, std::string* text) {
  ConstructionOptions options;
  options.method = RegionMethod::certified;
  options.threads = 2;
  *text = report_text(build_regions(d.n1, d.n2, d.alpha, 3, options), 3);
  ReportIntervals report;
  std::string err;
  EXPECT_TRUE(parse_report(*text, d.n1, d.n2, &report, &err)) << err;
  return report;
}

// Small designs: every outcome has an interval, each bound a band edge, and
// the exact coverage keeps 1 - alpha - 1e-9 over the whole square, one-sided
// limits at every interval end included. The classic report of the same
// design falls below the level somewhere, so the audit can tell them apart.
TEST(CertifiedAudit, SmallDesignsKeepTheLevelEverywhere) {
  const std::vector<Design> designs = {{5, 5, 0.05}, {8, 3, 0.1}, {12, 12, 0.05}, {1, 9, 0.01}};
  for (const Design& d : designs) {
    std::string text;
    const ReportIntervals r = certified_report(d, &text);
    EXPECT_EQ(r.outcome_count, (d.n1 + 1) * (d.n2 + 1)) << d.n1 << " x " << d.n2;
    CoverageSettings settings;
    settings.threads = 2;
    settings.heat_cells = 9;
    settings.certified = true;
    const CoverageAudit audit = audit_coverage(r, d.alpha, settings);
    EXPECT_GE(audit.smallest.coverage, 1.0 - d.alpha - CERTIFIED_CLAIM) << d.n1 << " x " << d.n2;
    EXPECT_EQ(audit.share_below, 0.0) << d.n1 << " x " << d.n2;
    const std::string table = summary_table("r.txt", d.alpha, r, audit, settings);
    EXPECT_NE(table.find("certified claim"), std::string::npos) << table;
    EXPECT_NE(table.find("it holds"), std::string::npos) << table;
  }
  // 12 x 12 classic dips below the level between its nuisance points.
  ConstructionOptions options;
  options.threads = 2;
  ReportIntervals classic;
  std::string err;
  ASSERT_TRUE(parse_report(report_text(build_regions(12, 12, 0.05, 3, options), 3), 12, 12, &classic, &err));
  CoverageSettings settings;
  settings.threads = 2;
  settings.heat_cells = 9;
  EXPECT_LT(audit_coverage(classic, 0.05, settings).smallest.coverage, 0.95 - 1e-4);
}

TEST(CertifiedAudit, ClaimThatFailsIsSaid) {
  std::string text;
  ReportIntervals r = certified_report({4, 4, 0.05}, &text);
  // Every interval a thousandth narrower at each end: the regions that held
  // the level closely lose the edges of their bands.
  for (std::size_t c = 0; c < r.lower.size(); ++c) {
    if (r.upper[c] - r.lower[c] < 2) continue;
    r.lower[c] += 1;
    r.upper[c] -= 1;
  }
  CoverageSettings settings;
  settings.threads = 1;
  settings.heat_cells = 5;
  settings.certified = true;
  const CoverageAudit audit = audit_coverage(r, 0.05, settings);
  ASSERT_LT(audit.smallest.coverage, 0.95 - CERTIFIED_CLAIM);
  const std::string table = summary_table("r.txt", 0.05, r, audit, settings);
  EXPECT_NE(table.find("it FAILS"), std::string::npos) << table;
}

TEST(CertifiedAudit, MethodOption) {
  AuditRequest r;
  std::string err;
  ASSERT_EQ(parse_arguments({"4", "4", "0.05", "--method", "certified"}, &r, &err), ArgumentCheck::ok) << err;
  EXPECT_EQ(r.method, Method::certified);
  ASSERT_EQ(parse_arguments({"4", "4", "0.05", "--method=classic"}, &r, &err), ArgumentCheck::ok) << err;
  EXPECT_EQ(r.method, Method::classic);
  EXPECT_EQ(parse_arguments({"4", "4", "0.05", "--method", "exact"}, &r, &err), ArgumentCheck::usage_error);
  EXPECT_EQ(err, "--method takes classic or certified, not \"exact\"");
}

}  // namespace

}  // namespace diffci
