#include "api/design_check.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "region/band_rows.h"

namespace diffci {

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

}  // namespace

bool design_fits(int n1, int n2, std::uint64_t memory, std::string* err) {
  if (n1 < 0 || n2 < 0) {
    *err = "the sample sizes must not be negative";
    return false;
  }
  const std::uint64_t cells = (static_cast<std::uint64_t>(n1) + 1) * (static_cast<std::uint64_t>(n2) + 1);
  // Cells are numbered in an int, and the growth numbers each cell's four
  // sides in 64 bits.
  const double need = run_bytes(n1, n2, 1.0);
  if (cells > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
    *err = "the design " + std::to_string(n1) + " x " + std::to_string(n2) + " has " + std::to_string(cells) +
           " outcomes, more than this program can number (at most " +
           std::to_string(std::numeric_limits<int>::max()) + "), and would need about " + gibibytes(need) +
           " of memory";
    return false;
  }
  if (memory != 0 && need > static_cast<double>(memory)) {
    *err = "the design " + std::to_string(n1) + " x " + std::to_string(n2) + " needs about " + mebibytes(need) +
           " of memory, more than this process can have (" + mebibytes(static_cast<double>(memory)) + ")";
    return false;
  }
  return true;
}

int threads_that_fit(int n1, int n2, int threads, std::uint64_t memory) {
  if (threads < 1) threads = 1;
  while (threads > 1 && memory != 0 && run_bytes(n1, n2, threads) > static_cast<double>(memory) / 2.0) --threads;
  return threads;
}

}  // namespace diffci
