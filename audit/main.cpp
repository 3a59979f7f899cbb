// diffci-audit: the exact coverage of the intervals in a diffci report, as a
// table on the standard output and a heat map beside the report.

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "audit/arguments.h"
#include "audit/coverage.h"
#include "audit/heatmap_svg.h"
#include "audit/report_reader.h"
#include "audit/summary.h"
#include "platform/platform.h"
#include "region/driver.h"

namespace {

int fail(const std::string& message) {
  std::cerr << "diffci-audit: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  AuditRequest request;
  std::string err;
  if (!parse_arguments(args, &request, &err)) return fail(err);
  if (request.help) {
    std::cout << usage_text();
    return 0;
  }
  // A design that diffci cannot run has no report to audit; its tables
  // bound the audit's too.
  if (!design_fits(request.n1, request.n2, &err)) return fail(err);

  std::string report_path = request.report_path;
  if (report_path.empty()) {
    std::string dir;
    if (!platform::temp_directory(&dir, &err)) return fail(err);
    report_path = platform::report_path(dir);
  }
  ReportIntervals report;
  if (!read_report(report_path, request.n1, request.n2, &report, &err)) return fail(err);

  CoverageSettings settings;
  settings.lattice = request.lattice;
  settings.heat_cells = request.heat_cells;
  settings.certified = request.certified;
  settings.threads = request.threads > 0 ? request.threads
                                         : static_cast<int>(std::min<unsigned>(platform::core_count(), MAX_THREADS));
  const CoverageAudit audit = audit_coverage(report, request.alpha, settings);
  std::cout << summary_table(report_path, request.alpha, report, audit, settings) << std::flush;

  const std::string svg_path = request.svg_path.empty() ? heat_map_path(report_path) : request.svg_path;
  HeatMapCaption caption;
  caption.n1 = request.n1;
  caption.n2 = request.n2;
  caption.alpha = request.alpha;
  caption.report_path = report_path;
  std::string why;
  if (!platform::replace_file(svg_path, heat_map_svg(audit, caption), &why)) {
    return fail("cannot write the heat map " + svg_path + ": " + why);
  }
  std::cout << "heat map: " << svg_path << std::endl;
  if (request.open && !platform::open_in_editor(svg_path, &why)) {
    std::cerr << "diffci-audit: the heat map is " << svg_path << "; " << why << "\n";
  }
  return 0;
}
