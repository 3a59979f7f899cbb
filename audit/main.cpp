// diffci-audit: the exact coverage of the intervals in a diffci report, as a
// table on the standard output and a heat map beside the report.

#include <algorithm>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "api/design_check.h"
#include "app/run.h"
#include "app/settings.h"
#include "audit/arguments.h"
#include "audit/coverage.h"
#include "audit/heatmap_svg.h"
#include "audit/summary.h"
#include "diffci/diffci.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "report/report.h"
#include "report/report_reader.h"
#include "report/table_format.h"

namespace diffci {

namespace {

int fail(const std::string& message) {
  std::cerr << "diffci-audit: " << message << "\n";
  return 1;
}

int run(const std::vector<std::string>& args) {
  AuditRequest request;
  std::string err;
  switch (parse_arguments(args, &request, &err)) {
    case ArgumentCheck::ok:
      break;
    case ArgumentCheck::usage_error:
      std::cerr << "diffci-audit: " << err << "\n" << audit_usage_line();
      return 2;
    case ArgumentCheck::bad_value:
      return fail(err);
  }
  if (request.help || request.version) {
    std::cout << (request.help ? usage_text() : std::string("diffci-audit ") + diffci::version() + "\n")
              << std::flush;
    return std::cout ? 0 : fail("cannot write to the standard output");
  }
  // A design that diffci cannot run has no report to audit; its tables
  // bound the audit's too.
  if (!design_fits(request.n1, request.n2, platform::physical_memory(), &err)) return fail(err);
  int threads = request.threads;
  if (!request.threads_given && !thread_setting(&threads, &err)) return fail(err);
  if (threads == 0) threads = static_cast<int>(platform::core_count());

  std::string report_path = request.report_path;
  if (report_path.empty() && !dialogue_report_path(&report_path, &err)) return fail(err);
  ReportIntervals report;
  if (!read_report(report_path, request.n1, request.n2, &report, &err)) return fail(err);

  // A report does not name its design: whether it holds the intervals diffci
  // computes for the design given is found by computing them.
  bool diffci_report = false;
  try {
    diffci::Options options;
    options.threads = threads;
    options.memory_limit = platform::physical_memory();
    options.method = request.method;
    options.measure_shortfall = false;
    const diffci::Result result = diffci::compute_intervals(request.n1, request.n2, request.alpha, options);
    diffci_report = diffci::report_text(result) == report_text(report);
  } catch (const diffci::Error&) {
    // Too large to compute here: the audit goes on without the comparison.
  }
  if (!diffci_report) {
    std::cerr << "diffci-audit: note: " << report_path << " does not hold the intervals diffci computes for "
              << request.n1 << " x " << request.n2 << " at alpha " << shortest_decimal(request.alpha)
              << (request.method == diffci::Method::certified ? " by the certified method" : "")
              << " (written for another design or alpha, or by hand); it is audited at level "
              << shortest_decimal(1.0 - request.alpha) << " all the same\n";
  }

  CoverageSettings settings;
  settings.lattice = request.lattice;
  settings.heat_cells = request.heat_cells;
  settings.certified = request.method == diffci::Method::certified;
  settings.threads = threads;

  const CoverageAudit audit = audit_coverage(report, request.alpha, settings);
  std::string figures;
  if (!request.machine_readable) {
    figures = summary_table(report_path, request.alpha, report, audit, settings);
  } else if (!summary_figures(report_path, request.alpha, report, audit, settings, diffci_report, request.format, &figures, &err)) {
    return fail(err);
  }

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
  std::cout << figures;
  // The figures for scripts stay one table; the heat map's path goes to the
  // error stream then.
  (request.machine_readable ? std::cerr : std::cout) << "heat map: " << svg_path << "\n";
  std::cout << std::flush;
  if (!std::cout) return fail("cannot write to the standard output");
  if (request.open && !platform::open_with_viewer(svg_path, &why)) {
    std::cerr << "diffci-audit: the heat map is " << svg_path << "; " << why << "\n";
  }
  return 0;
}

}  // namespace

}  // namespace diffci

using namespace diffci;

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  } catch (const std::bad_alloc&) {
    return fail("out of memory: this process may not allocate what the audit needs");
  }
}
