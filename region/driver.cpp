#include "region/driver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>

#include "platform/memory.h"
#include "platform/platform.h"
#include "region/band_rows.h"
#include "region/certified.h"
#include "region/construction.h"
#include "region/grid.h"
#include "region/progress.h"
#include "report/report.h"

namespace {

// Bytes a run needs per lattice cell: per thread, the region and its marks,
// the free list, the candidate state and the accepting range kept by that
// thread (31 bytes), the growth's sorting space (33 bytes), plus, at worst, a
// re-fix heap entry of 16 bytes per nuisance point for every cell; once for
// the run, the merged ranges and the report's text. Per row and per column,
// each thread holds the binomial factors (26 doubles) and two tables of
// powers, each power a double with its exponent (2 x 26 x 16 bytes).
constexpr std::uint64_t BYTES_PER_CELL_PER_THREAD = 31 + 33 + 25 * 16;
constexpr std::uint64_t BYTES_PER_CELL_PER_RUN = 8 + 32;
constexpr std::uint64_t BYTES_PER_LINE_PER_THREAD = 26 * 8 + 2 * 26 * 16;

// Per thread also the binomial rows kept for the band search and the
// certificate, or for the classic run's line check: two arms of at most
// band_rows_bytes each.
double run_bytes(double n1, double n2, double threads) {
  const double cells = (n1 + 1.0) * (n2 + 1.0);
  const double lines = n1 + n2 + 2.0;
  return cells * (threads * BYTES_PER_CELL_PER_THREAD + BYTES_PER_CELL_PER_RUN) +
         threads * (lines * BYTES_PER_LINE_PER_THREAD + band_rows_bytes(static_cast<int>(n1)) +
                    band_rows_bytes(static_cast<int>(n2)));
}

std::string mebibytes(double bytes) {
  return std::to_string(static_cast<std::uint64_t>(std::ceil(bytes / (1u << 20)))) + " MiB";
}

// The need of a design too large to number, whose bytes may pass 2^64.
std::string gibibytes(double bytes) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.0f GiB", std::ceil(bytes / (1u << 30)));
  return buf;
}

// Threads: DIFFCI_THREADS when set to a positive number, else every core,
// but no more than fit in memory next to each other.
unsigned thread_count(int n1, int n2) {
  unsigned threads = platform::core_count();
  if (const char* setting = std::getenv("DIFFCI_THREADS")) {
    char* end = nullptr;
    const long wanted = std::strtol(setting, &end, 10);
    if (end != setting && *end == '\0' && wanted > 0 && wanted <= 1024) threads = static_cast<unsigned>(wanted);
  }
  const std::uint64_t memory = platform::physical_memory();
  while (threads > 1 && memory != 0 && run_bytes(n1, n2, threads) > static_cast<double>(memory) / 2.0) --threads;
  return threads;
}

}  // namespace

bool design_fits(int n1, int n2, std::string* err) {
  if (n1 < 0 || n2 < 0) {
    *err = "the sample sizes must not be negative";
    return false;
  }
  const std::uint64_t cells = (static_cast<std::uint64_t>(n1) + 1) * (static_cast<std::uint64_t>(n2) + 1);
  // Cells are numbered in an int, and the growth numbers each cell's four
  // sides in 64 bits.
  if (cells > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
    const double need = run_bytes(n1, n2, 1.0);
    *err = "the design " + std::to_string(n1) + " x " + std::to_string(n2) + " has " + std::to_string(cells) +
           " outcomes, more than this program can number (at most " +
           std::to_string(std::numeric_limits<int>::max()) + "), and would need about " + gibibytes(need) +
           " of memory";
    return false;
  }
  const double need = run_bytes(n1, n2, 1.0);
  const std::uint64_t memory = platform::physical_memory();
  if (memory != 0 && need > static_cast<double>(memory)) {
    *err = "the design " + std::to_string(n1) + " x " + std::to_string(n2) + " needs about " + mebibytes(need) +
           " of memory, more than this process can have (" + mebibytes(memory) + ")";
    return false;
  }
  return true;
}

ClassicShortfall classic_shortfall(const AcceptRanges& ranges) {
  ClassicShortfall s;
  for (std::size_t k = 0; k < ranges.line_minima.size(); ++k) {
    const LineMinimum& m = ranges.line_minima[k];
    if (m.value < s.lowest) {
      s.lowest = m.value;
      s.delta = ranges.deltas[k];
      s.p1 = lattice_p(m.i1);
      s.p2 = lattice_p(m.i2);
    }
  }
  const int cells = static_cast<int>(ranges.first.size());
  for (int c = 0; c < cells; ++c) {
    const int m = cells - 1 - c;
    if (ranges.first[c] > ranges.last[c] && ranges.first[m] > ranges.last[m]) ++s.missing;
  }
  return s;
}

std::string classic_warning(const ClassicShortfall& s, double alpha) {
  const double level = 1.0 - alpha;
  const bool falls = s.lowest < level - CLEAR_SHORTFALL;
  if (!falls && s.missing == 0) return "";
  char buf[320];
  std::string line = "diffci: warning: the classic intervals keep 1 - alpha only at their nuisance points";
  if (falls) {
    std::snprintf(buf, sizeof buf, "; between them a region's probability falls to %.4f, %.4f below %.4g (delta %.4f, p1 = %.4f, p2 = %.4f)",
                  s.lowest, level - s.lowest, level, s.delta, s.p1, s.p2);
    line += buf;
  }
  if (s.missing > 0) {
    line += "; " + std::to_string(s.missing) + (s.missing == 1 ? " outcome has" : " outcomes have") + " no interval";
  }
  line += "; --method certified keeps 1 - alpha everywhere";
  return line;
}

bool compute_intervals(int n1, int n2, double alpha, int digits, RegionMethod method, std::string* err) {
  ConstructionOptions options;
  options.threads = static_cast<int>(thread_count(n1, n2));
  options.method = method;
  options.line_check = method == RegionMethod::classic;

  // A one-line progress indicator on a terminal, for runs that take longer
  // than about a second; erased at the end so the transcript stays as it is.
  const auto start = std::chrono::steady_clock::now();
  const DeltaGrid grid = make_delta_grid(digits);
  bool shown = false;
  if (platform::stderr_is_terminal()) {
    options.progress = [&](int done, int) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const std::string line = progress_text(grid, done, elapsed);
      if (line.empty() && !shown) return;
      // Carriage return and erase to the end of the line.
      std::cerr << "\r\033[K" << line << std::flush;
      shown = !line.empty();
    };
  }
  AcceptRanges ranges;
  try {
    ranges = build_regions(n1, n2, alpha, digits, options);
  } catch (const CertificationError& e) {
    if (shown) std::cerr << "\r\033[K" << std::flush;
    *err = e.what();
    return false;
  }
  std::string warning;
  if (!publish_report(report_text(ranges, digits), err, &warning)) return false;
  if (!warning.empty()) std::cerr << warning << "\n";
  if (method == RegionMethod::classic) {
    const std::string shortfall = classic_warning(classic_shortfall(ranges), alpha);
    if (!shortfall.empty()) std::cerr << shortfall << "\n";
  }
  return true;
}
