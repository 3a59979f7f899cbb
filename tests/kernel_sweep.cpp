// The full check of the kernel against MPFR, too long for the test suite:
//
//   kernel_sweep [THREADS]         every power row k <= 1000 of every base of
//                                  the grid (p1, p2, 1 - p1, 1 - p2 at every
//                                  nuisance point of every delta): the bases
//                                  of every design up to 1000 per arm
//   kernel_sweep --pmf N1 N2 [THREADS]
//                                  every binomial probability the construction
//                                  of the design uses, against binomial_pmf on
//                                  MPFR's functions alone, from binomial_row
//                                  and from the rows in lanes (four points
//                                  at a time on their supports, as the factor
//                                  tables take them)
//
// Prints what it checked and every case that needed the exact evaluation;
// exits 1 at the first difference.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/binomial_lanes.h"
#include "kernel/correctly_rounded.h"
#include "kernel/factutil.h"
#include "region/grid.h"
#include "tests/grid_bases.h"
#include "tests/mpfr_oracle.h"

namespace diffci {

namespace {

std::mutex print_lock;
std::atomic<bool> failed{false};
std::atomic<long> checked{0};

void sweep_powers(int first, int step) {
  oracle::ExponentRange range(false);
  std::vector<ScaledDouble> row(1001);
  for (double base : grid_bases(first, step)) {
    if (failed) return;
    cr_power_row(base, 0, 1001, row.data());
    for (int x = 0; x <= 1000; ++x) {
      if (!oracle::same_bits(row[x], oracle::pow_scaled(base, static_cast<unsigned long>(x)))) {
        std::lock_guard<std::mutex> hold(print_lock);
        std::printf("DIFFERENT: %a^%d\n", base, x);
        failed = true;
        return;
      }
    }
    checked += 1001;
  }
}

void sweep_pmf(int n1, int n2, int first, int step) {
  const DeltaGrid grid = make_delta_grid(3);
  std::vector<ScaledDouble> choose[2];
  binomial_coefficients(n1, &choose[0]);
  binomial_coefficients(n2, &choose[1]);
  const int n[2] = {n1, n2};
  std::vector<double> row, lanes;
  BinomialLaneScratch scratch;
  auto check = [&](int arm, double p, int x, double value) {
    if (oracle::same_bits(value, oracle::binomial_pmf(n[arm], p, x))) return true;
    std::lock_guard<std::mutex> hold(print_lock);
    std::printf("DIFFERENT: binomial_pmf(%d, %a, %d)\n", n[arm], p, x);
    failed = true;
    return false;
  };
  for (int k = first; k < grid.delta_count && !failed; k += step) {
    const double delta = delta_value(grid, k);
    const int count = nuisance_count_for(grid, k);
    std::vector<double> p[2];
    for (int j = 0; j <= count; ++j) {
      double a, b;
      nuisance_point(delta, j, count, &a, &b);
      p[0].push_back(a);
      p[1].push_back(b);
    }
    for (int s = 0; s < 2; ++s) {
      for (int j = 0; j <= count; ++j) {
        row.assign(n[s] + 1, 0.0);
        binomial_row(n[s], p[s][j], choose[s].data(), row.data(), 1);
        for (int x = 0; x <= n[s]; ++x)
          if (!check(s, p[s][j], x, row[x])) return;
        checked += n[s] + 1;
      }
      for (int j = 0; j <= count; j += BINOMIAL_LANES) {
        const int in_lanes = std::min(BINOMIAL_LANES, count + 1 - j);
        int lo[BINOMIAL_LANES], hi[BINOMIAL_LANES];
        for (int l = 0; l < in_lanes; ++l) binomial_support(n[s], p[s][j + l], choose[s].data(), &lo[l], &hi[l]);
        lanes.assign(static_cast<std::size_t>(BINOMIAL_LANES) * (n[s] + 1), 0.0);
        binomial_rows_in_lanes(n[s], in_lanes, &p[s][j], lo, hi, choose[s].data(), lanes.data(), BINOMIAL_LANES,
                               &scratch);
        for (int l = 0; l < in_lanes; ++l) {
          for (int x = 0; x <= n[s]; ++x)
            if (!check(s, p[s][j + l], x, lanes[static_cast<std::size_t>(x) * BINOMIAL_LANES + l])) return;
        }
        checked += static_cast<long>(in_lanes) * (n[s] + 1);
      }
    }
  }
}

// A sweep that records which rows needed the exact side, once, in one thread.
void list_fallbacks() {
  std::vector<ScaledDouble> row(1001);
  long cases = 0;
  for (double base : grid_bases(0, 1)) {
    const long before = cr_fallbacks();
    cr_power_row(base, 0, 1001, row.data());
    if (cr_fallbacks() == before) continue;
    cases += cr_fallbacks() - before;
    // Which values needed the exact side: one at a time, to name them.
    for (int x = 0; x <= 1000; ++x) {
      const long b = cr_fallbacks();
      (void)cr_pow_scaled(base, x);
      if (cr_fallbacks() != b) std::printf("exact evaluation: %a^%d\n", base, x);
    }
  }
  std::printf("rows that needed the exact evaluation: %ld values\n", cases);
}

}  // namespace

}  // namespace diffci

using namespace diffci;

int main(int argc, char** argv) {
  const bool pmf = argc >= 2 && std::strcmp(argv[1], "--pmf") == 0;
  if (pmf && argc < 4) {
    std::fprintf(stderr, "usage: kernel_sweep [THREADS] | kernel_sweep --pmf N1 N2 [THREADS]\n");
    return 2;
  }
  const int thread_arg = pmf ? 4 : 1;
  int threads = argc > thread_arg ? std::atoi(argv[thread_arg]) : static_cast<int>(std::thread::hardware_concurrency());
  if (threads < 1) threads = 1;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    if (pmf) {
      pool.emplace_back(sweep_pmf, std::atoi(argv[2]), std::atoi(argv[3]), t, threads);
    } else {
      pool.emplace_back(sweep_powers, t, threads);
    }
  }
  for (auto& th : pool) th.join();
  if (failed) return 1;
  if (pmf) {
    std::printf("kernel_sweep: %ld binomial probabilities of %s x %s equal to MPFR's\n", checked.load(), argv[2], argv[3]);
  } else {
    std::printf("kernel_sweep: %ld powers of the grid's bases equal to MPFR's\n", checked.load());
    list_fallbacks();
  }
  return 0;
}
