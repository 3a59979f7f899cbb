// Prints the bits of every number the construction of one design is made
// of, so that two builds (say Linux and Windows) can be compared value by
// value. Stages, in the order in which each feeds the next:
//
//   log    log_factorial(i), i = 0 .. max(n1, n2)      (cr_log, Stirling)
//   exp    exp(log_choose(n, x)) for both samples      (cr_exp_scaled)
//   grid   delta_k and the nuisance points p1, p2      (std::floor)
//   pow    p^x and (1 - p)^(n - x) for both samples    (cr_pow_scaled)
//   pmf    the binomial rows of both samples
//   cell   the cell probabilities, factor1 * factor2
//   round  round_decimals(+-delta_k, 3) and its %g text (std::strtod)
//
//   kernel_bits_probe N1 N2        one FNV-1a hash per stage and delta index
//                                  (k = -1 for the stages without a delta)
//   kernel_bits_probe N1 N2 K      every value of delta index K (K = -1: the
//                                  log and exp stages), with its arguments
//   kernel_bits_probe --regions N1 N2 ALPHA [K]
//                                  one hash per delta of its final region
//                                  (with K: the cells of that region)
//
// The first hash line that differs between two builds names the earliest
// stage, and so the runtime function, whose bits differ; the dump of that
// delta index then gives the first differing value. The region hashes give
// the first delta whose region the difference changes.

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/correctly_rounded.h"
#include "kernel/factutil.h"
#include "kernel/number_format.h"
#include "kernel/rounding.h"
#include "region/construction.h"
#include "region/grid.h"

namespace {

constexpr int DIGITS = 3;

std::uint64_t bits_of(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Either hashes the values of one (stage, k) or prints each of them.
class Sink {
 public:
  explicit Sink(bool dump) : dump_(dump) {}

  void begin(const char* stage, int k) {
    stage_ = stage;
    k_ = k;
    hash_ = 1469598103934665603ull;
    count_ = 0;
  }
  void value(const std::string& what, double v) {
    if (dump_) {
      std::printf("%s k=%d %s = %016" PRIx64 " %.17g\n", stage_, k_, what.c_str(), bits_of(v), v);
    }
    // The name goes in too: a region is told by which cells it holds.
    for (unsigned char c : what) mix_byte(c);
    mix(bits_of(v));
    ++count_;
  }
  void text(const std::string& what, const std::string& t) {
    if (dump_) std::printf("%s k=%d %s = \"%s\"\n", stage_, k_, what.c_str(), t.c_str());
    for (unsigned char c : what) mix_byte(c);
    for (unsigned char c : t) mix_byte(c);
    ++count_;
  }
  void end() {
    if (!dump_) std::printf("%s k=%d n=%ld %016" PRIx64 "\n", stage_, k_, count_, hash_);
  }

 private:
  void mix_byte(unsigned char b) {
    hash_ ^= b;
    hash_ *= 1099511628211ull;
  }
  void mix(std::uint64_t word) {
    for (int i = 0; i < 8; ++i) mix_byte(static_cast<unsigned char>(word >> (8 * i)));
  }

  bool dump_;
  const char* stage_ = "";
  int k_ = 0;
  std::uint64_t hash_ = 0;
  long count_ = 0;
};

std::string args(const char* f, int a, int b = -1, int c = -1) {
  char buf[64];
  if (c >= 0) std::snprintf(buf, sizeof buf, "%s(%d,%d,%d)", f, a, b, c);
  else if (b >= 0) std::snprintf(buf, sizeof buf, "%s(%d,%d)", f, a, b);
  else std::snprintf(buf, sizeof buf, "%s(%d)", f, a);
  return buf;
}

// The final region of every delta, built on one thread, in delta order.
int probe_regions(int n1, int n2, double alpha, int only_k) {
  std::vector<std::vector<double>> regions(make_delta_grid(DIGITS).delta_count);
  ConstructionOptions options;
  options.observe = [&](int k, const std::vector<double>& region) { regions[k] = region; };
  build_regions(n1, n2, alpha, DIGITS, options);
  Sink sink(only_k >= 0);
  for (int k = 0; k < static_cast<int>(regions.size()); ++k) {
    if (only_k >= 0 && k != only_k) continue;
    sink.begin("region", k);
    for (int c = 0; c < static_cast<int>(regions[k].size()); ++c) {
      if (regions[k][c] != 0.0) sink.value(args("cell", c / (n2 + 1), c % (n2 + 1)), regions[k][c]);
    }
    sink.end();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[1], "--regions") == 0 && argc <= 6) {
    return probe_regions(std::atoi(argv[2]), std::atoi(argv[3]), std::strtod(argv[4], nullptr),
                         argc == 6 ? std::atoi(argv[5]) : -1);
  }
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: kernel_bits_probe N1 N2 [K]\n"
                         "       kernel_bits_probe --regions N1 N2 ALPHA [K]\n");
    return 2;
  }
  const int n[2] = {std::atoi(argv[1]), std::atoi(argv[2])};
  const bool dump = argc == 4;
  const int only_k = dump ? std::atoi(argv[3]) : 0;
  Sink sink(dump);
  const DeltaGrid grid = make_delta_grid(DIGITS);

  std::vector<ScaledDouble> choose[2];
  if (!dump || only_k == -1) {
    sink.begin("log", -1);
    for (int i = 0; i <= (n[0] > n[1] ? n[0] : n[1]); ++i) {
      sink.value(args("log_factorial", i), log_factorial(i));
    }
    sink.end();
    sink.begin("exp", -1);
  }
  for (int s = 0; s < 2; ++s) {
    binomial_coefficients(n[s], &choose[s]);
    if (!dump || only_k == -1) {
      for (int x = 0; x <= n[s]; ++x) {
        sink.value(args("choose", s + 1, x), choose[s][x].mantissa);
        sink.value(args("choose_exponent", s + 1, x), static_cast<double>(choose[s][x].exponent));
      }
    }
  }
  if (!dump || only_k == -1) sink.end();
  if (dump && only_k == -1) return 0;

  // The stages of one delta depend on its grid values only, so each stage
  // is walked over every k before the next stage starts: the first differing
  // hash line is then the earliest stage that differs.
  const int first = dump ? only_k : 0;
  const int last = dump ? only_k : grid.delta_count - 1;
  const char* stages[] = {"grid", "pow", "pmf", "cell", "round"};
  std::vector<double> row[2];
  for (const char* stage : stages) {
    const std::string name = stage;
    for (int k = first; k <= last; ++k) {
      sink.begin(stage, k);
      const double delta = delta_value(grid, k);
      const int count = nuisance_count_for(grid, k);
      if (name == "grid") sink.value("delta", delta);
      if (name == "round") {
        for (double d : {delta, -delta}) {
          const double r = round_decimals(d, DIGITS);
          sink.value(d < 0 ? "round(delta)" : "round(-delta)", r);
          sink.text(d < 0 ? "format(delta)" : "format(-delta)", format_general(r));
        }
      }
      for (int j = 0; name != "round" && j <= count; ++j) {
        double p[2];
        nuisance_point(delta, j, count, &p[0], &p[1]);
        if (name == "grid") {
          sink.value(args("p1", j), p[0]);
          sink.value(args("p2", j), p[1]);
          continue;
        }
        for (int s = 0; s < 2; ++s) {
          const double q = 1.0 - p[s];
          row[s].assign(n[s] + 1, 0.0);
          binomial_row(n[s], p[s], choose[s].data(), row[s].data(), 1);
          for (int x = 0; x <= n[s]; ++x) {
            if (name == "pow") {
              const ScaledDouble pp = cr_pow_scaled(p[s], x), qq = cr_pow_scaled(q, n[s] - x);
              sink.value(args("pow_p", s + 1, j, x), pp.mantissa);
              sink.value(args("pow_p_exponent", s + 1, j, x), static_cast<double>(pp.exponent));
              sink.value(args("pow_q", s + 1, j, x), qq.mantissa);
              sink.value(args("pow_q_exponent", s + 1, j, x), static_cast<double>(qq.exponent));
            } else if (name == "pmf") {
              sink.value(args("pmf", s + 1, j, x), row[s][x]);
            }
          }
        }
        if (name == "cell") {
          for (int x1 = 0; x1 <= n[0]; ++x1) {
            for (int x2 = 0; x2 <= n[1]; ++x2) {
              sink.value(args("cell", j, x1, x2), row[0][x1] * row[1][x2]);
            }
          }
        }
      }
      sink.end();
    }
  }
  return 0;
}
