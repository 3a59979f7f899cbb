// Measures the coverage audit of whole reports: wall seconds of the audit
// on 1 thread, on 2 and on every core, for reports built in this process
// (the construction's own time is shown apart), with the audit's figures.
//
//   audit_bench                   the standard table
//   audit_bench N1 N2 ALPHA ...   designs of your own

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audit/coverage.h"
#include "report/report_reader.h"
#include "region/construction.h"
#include "report/report.h"

namespace diffci {

namespace {

struct Design {
  int n1, n2;
  double alpha;
};

// The steady clock never goes back, so adjusting the system time cannot distort a measurement.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// hardware_concurrency may return 0 when the count is unknown; one thread is then assumed.
int core_count() {
  const unsigned c = std::thread::hardware_concurrency();
  return c == 0 ? 1 : static_cast<int>(c);
}

bool bench_one(const Design& d) {
  const auto built = std::chrono::steady_clock::now();
  ConstructionOptions options;
  options.threads = core_count();
  const std::string text = report_text(build_regions(d.n1, d.n2, d.alpha, 3, options), 3);
  // Taken before the report is parsed, so reading it back counts neither as construction nor as
  // audit time.
  const double build_seconds = seconds_since(built);
  ReportIntervals report;
  std::string err;
  // The audit needs ReportIntervals, which are obtained by parsing the report's own text.
  if (!parse_report(text, d.n1, d.n2, &report, &err)) {
    std::fprintf(stderr, "audit_bench: the report of %d x %d does not read back: %s\n", d.n1, d.n2, err.c_str());
    return false;
  }
  // On a machine with one or two cores a count repeats, and the row still fills its three columns.
  const int counts[] = {1, 2, core_count()};
  double seconds[3];
  CoverageAudit audit;
  for (int i = 0; i < 3; ++i) {
    CoverageSettings settings;
    // Only the thread count is changed, so the lattice stays at the default that the heading
    // announces.
    settings.threads = counts[i];
    const auto start = std::chrono::steady_clock::now();
    // Each pass overwrites the last, so the coverage figures printed are those of the run on every
    // core.
    audit = audit_coverage(report, d.alpha, settings);
    seconds[i] = seconds_since(start);
  }
  std::printf("%4d x %-4d %6g %10.2f %9.3f %9.3f %9.3f %10.5f %8.3f %10.5f %10.5f\n", d.n1, d.n2, d.alpha,
              build_seconds, seconds[0], seconds[1], seconds[2], audit.smallest.coverage,
              100.0 * audit.share_below, audit.mean_coverage, audit.construction.at.coverage);
  // Shows each row as soon as its design is done, even when the output goes to a file or pipe.
  std::fflush(stdout);
  return true;
}

}  // namespace

}  // namespace diffci

using namespace diffci;

int main(int argc, char** argv) {
  std::vector<Design> designs;
  if (argc > 1) {
    // Arguments come in threes: six make two designs, four end with the usage message and status
    // 2.
    if ((argc - 1) % 3 != 0) {
      std::fprintf(stderr, "usage: audit_bench [N1 N2 ALPHA]...\n");
      return 2;
    }
    for (int i = 1; i + 2 < argc; i += 3) {
      designs.push_back(Design{std::atoi(argv[i]), std::atoi(argv[i + 1]), std::atof(argv[i + 2])});
    }
  } else {
    designs = {{10, 12, 0.05}, {20, 20, 0.05}, {50, 50, 0.05}, {70, 70, 0.05}, {100, 100, 0.05}, {100, 100, 0.01}};
  }
  std::printf("Audit of whole reports on the default lattice (step 0.0005); %d cores\n", core_count());
  std::printf("%-11s %6s %10s %9s %9s %9s %10s %8s %10s %10s\n", "design", "alpha", "report s", "1 thr s",
              "2 thr s", "all s", "smallest", "below %", "mean", "at grid");
  bool ok = true;
  // bench_one stands first so that && cannot skip it: after a failed design the others still run,
  // and the exit status is 1.
  for (const Design& d : designs) ok = bench_one(d) && ok;
  return ok ? 0 : 1;
}
