// The library's entry points: checks of the design, the construction of the
// regions and their inversion into intervals.

#include "diffci/diffci.h"

#include <cstdio>
#include <new>
#include <string>
#include <thread>

#include "api/design_check.h"
#include "diffci/version.h"
#include "region/band_rows.h"
#include "region/certified.h"
#include "region/construction.h"
#include "region/line_check.h"
#include "report/report.h"

namespace diffci {

namespace {

std::string shortest_text(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", value);
  return buf;
}

// The smallest probability of a region on its own delta line, and the
// outcomes without an interval.
Shortfall shortfall_of(const AcceptRanges& ranges, const std::vector<Interval>& intervals) {
  Shortfall s;
  const int k = lowest_line(ranges.line_minima);
  if (k >= 0) {
    const LineMinimum& m = ranges.line_minima[k];
    s.measured = true;
    s.lowest = m.value;
    s.delta = ranges.deltas[k];
    s.p1 = lattice_p(m.i1);
    s.p2 = lattice_p(m.i2);
  }
  for (const Interval& i : intervals) s.missing += i.accepted ? 0 : 1;
  return s;
}

}  // namespace

const Interval& Result::at(int x1, int x2) const {
  if (x1 < 0 || x1 > n1 || x2 < 0 || x2 > n2) {
    throw std::out_of_range("the outcome (" + std::to_string(x1) + ", " + std::to_string(x2) +
                            ") is outside the design " + std::to_string(n1) + " x " + std::to_string(n2));
  }
  return intervals[static_cast<std::size_t>(x1) * (static_cast<std::size_t>(n2) + 1) + x2];
}

Result compute_intervals(int n1, int n2, double alpha, const Options& options) {
  // Negated comparisons so that NaN fails them too.
  if (!(alpha > 0.0 && alpha < 1.0)) {
    throw Error("alpha must be a number strictly between 0 and 1, not " + shortest_text(alpha));
  }
  // Below about 1.1e-16 the level 1 - alpha rounds to 1, a requirement that
  // no sum of rounded probabilities is sure to reach.
  if (1.0 - alpha == 1.0) throw Error("alpha is too small: 1 - alpha rounds to 1 in double precision");
  std::string err;
  if (!design_fits(n1, n2, options.memory_limit, &err)) throw Error(err);
  if (options.threads < 0) throw Error("the thread count must not be negative");

  int threads = options.threads;
  if (threads == 0) threads = static_cast<int>(std::thread::hardware_concurrency());
  ConstructionOptions construction;
  construction.threads = threads_that_fit(n1, n2, threads, options.memory_limit);
  construction.progress = options.progress;
  construction.cancel = options.cancel;
  construction.method = options.method == Method::certified ? RegionMethod::certified : RegionMethod::classic;
  construction.line_check = options.method == Method::classic && options.measure_shortfall;

  Result result;
  result.n1 = n1;
  result.n2 = n2;
  result.alpha = alpha;
  result.method = options.method;
  try {
    const AcceptRanges ranges = build_regions(n1, n2, alpha, REPORT_DIGITS, construction);
    if (ranges.cancelled) throw Cancelled("the computation was cancelled");
    result.intervals = invert_regions(ranges, REPORT_DIGITS);
    result.shortfall = shortfall_of(ranges, result.intervals);
  } catch (const CertificationError& e) {
    throw Error(e.what());
  } catch (const std::bad_alloc&) {
    // The design was weighed against memory_limit; a limit set on the
    // process, or other programs, can leave less.
    throw Error("out of memory: this process may not allocate what the design needs");
  }
  return result;
}

const char* version() { return DIFFCI_VERSION; }

const char* method_name(Method method) { return method == Method::certified ? "certified" : "classic"; }

bool method_from_name(const std::string& name, Method* method) {
  if (name == "classic") *method = Method::classic;
  else if (name == "certified") *method = Method::certified;
  else return false;
  return true;
}

}  // namespace diffci
