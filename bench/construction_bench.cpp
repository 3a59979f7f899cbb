// Measures the construction of whole reports: wall seconds (the median of
// five runs of the classic method, one run of the certified one), peak
// resident memory and, where the straightforward construction is run beside
// it, the speed-up over it. Each measurement runs in a child process of its
// own so that the peak memory is that design's alone.
//
//   construction_bench                 the standard table
//   construction_bench N1 N2 ALPHA ... designs of your own (with --reference
//                                      to run the straightforward one too,
//                                      with --certified the certified method)
//   DIFFCI_THREADS=k                   threads of the fast construction

#ifdef _WIN32
// Each measurement forks a child process, so the benchmark is POSIX only.
#include <cstdio>
int main() {
  std::puts("construction_bench runs on POSIX systems only (each design is measured in a forked child)");
  return 0;
}
#else

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "containers/link1.h"
#include "diffci/diffci.h"
#include "region/reference/reference_construction.h"

namespace diffci {

namespace {

constexpr int FAST_RUNS = 5;
// The certified method takes seconds to a minute per design: one run.
constexpr int CERTIFIED_RUNS = 1;

struct Measure {
  double seconds = 0.0;
  long peak_kib = 0;
  std::size_t bytes = 0;
  bool ok = false;
};

// The fast construction's threads: DIFFCI_THREADS by the programs' rule,
// else every hardware thread.
int threads_to_use() {
  int threads = 0;
  std::string err;
  if (!thread_setting(&threads, &err)) {
    std::fprintf(stderr, "construction_bench: %s\n", err.c_str());
    std::exit(1);
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return threads > 0 ? threads : cores == 0 ? 1 : static_cast<int>(cores);
}

// Runs in the child: builds one report and prints seconds, bytes.
int run_one(int n1, int n2, double alpha, bool reference, bool certified, bool line_check) {
  const auto start = std::chrono::steady_clock::now();
  std::string text;
  if (reference) {
    std::vector<PointList> lists;
    std::vector<double> deltas;
    reference_regions(n1, n2, alpha, 3, &lists, &deltas);
    text = reference_report_text(lists, n1, n2, 3);
  } else {
    diffci::Options options;
    options.threads = threads_to_use();
    if (certified) options.method = diffci::Method::certified;
    options.measure_shortfall = line_check;
    text = diffci::report_text(diffci::compute_intervals(n1, n2, alpha, options));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.6f %zu\n", seconds, text.size());
  return 0;
}

// kind: "ref" the straightforward construction, "certified", "fast" the
// classic run as the programs make it, "bare" the same without the check
// of each region along its delta line.
Measure measure(const char* self, int n1, int n2, double alpha, const char* kind) {
  Measure m;
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) return m;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fd[1], 1);
    close(pipe_fd[0]);
    const std::string a = std::to_string(n1), b = std::to_string(n2), c = std::to_string(alpha);
    execl(self, self, "--one", a.c_str(), b.c_str(), c.c_str(), kind, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fd[1]);
  char buf[128] = {0};
  const ssize_t got = read(pipe_fd[0], buf, sizeof buf - 1);
  close(pipe_fd[0]);
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) return m;
  if (got > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
      std::sscanf(buf, "%lf %zu", &m.seconds, &m.bytes) == 2) {
    m.ok = true;
    m.peak_kib = usage.ru_maxrss;
  }
  return m;
}

}  // namespace

}  // namespace diffci

using namespace diffci;

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--one")
    return run_one(std::atoi(argv[2]), std::atoi(argv[3]), std::atof(argv[4]), std::string(argv[5]) == "ref",
                   std::string(argv[5]) == "certified", std::string(argv[5]) != "bare");

  struct Design {
    int n1, n2;
    double alpha;
    bool reference;
    bool certified;
  };
  std::vector<Design> designs;
  bool with_reference = false, certified = false;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--reference") {
      with_reference = true;
      continue;
    }
    if (args[i] == "--certified") {
      certified = true;
      continue;
    }
    if (i + 2 >= args.size()) {
      std::fprintf(stderr, "usage: %s [--reference] [--certified] [N1 N2 ALPHA]...\n", argv[0]);
      return 2;
    }
    designs.push_back(
        {std::atoi(args[i].c_str()), std::atoi(args[i + 1].c_str()), std::atof(args[i + 2].c_str()), false, false});
    i += 2;
  }
  for (Design& d : designs) {
    d.reference = with_reference && !certified;
    d.certified = certified;
  }
  if (designs.empty())
    designs = {{20, 20, 0.05, true, false},    {50, 50, 0.05, false, false},   {70, 70, 0.05, true, false},
               {100, 100, 0.05, false, false}, {200, 200, 0.05, false, false}, {500, 500, 0.05, false, false},
               {1000, 1000, 0.05, false, false}, {1000, 1000, 0.01, false, false}, {2, 300, 0.05, false, false},
               {2, 1000, 0.05, false, false},  {50, 1000, 0.05, false, false}, {20, 20, 0.05, false, true},
               {50, 50, 0.05, false, true},    {100, 100, 0.05, false, true},  {200, 200, 0.05, false, true}};

  std::printf("threads %d, hardware threads %u\n", threads_to_use(), std::thread::hardware_concurrency());
  std::printf("%-12s %6s %-10s %12s %12s %14s %10s\n", "design", "alpha", "method", "wall s", "peak MiB",
              "reference s", "speed-up");
  // The median of `count` runs of one kind (the largest peak), or a failed
  // measure when any run failed.
  auto median_of = [&](const Design& d, const char* kind, int count) {
    std::vector<Measure> runs;
    for (int r = 0; r < count; ++r) runs.push_back(measure(argv[0], d.n1, d.n2, d.alpha, kind));
    std::sort(runs.begin(), runs.end(), [](const Measure& a, const Measure& b) {
      return a.ok != b.ok ? a.ok : a.seconds < b.seconds;  // failed runs last
    });
    Measure m = runs[count / 2];
    m.ok = runs.back().ok;
    for (const Measure& r : runs) m.peak_kib = std::max(m.peak_kib, r.peak_kib);
    return m;
  };
  for (const Design& d : designs) {
    // The fast construction is measured FAST_RUNS times and the median
    // shown, since a shared machine varies from run to run; the reference,
    // which takes long, once.
    const Measure fast = median_of(d, d.certified ? "certified" : "fast", d.certified ? CERTIFIED_RUNS : FAST_RUNS);
    char name[32];
    std::snprintf(name, sizeof name, "%d x %d", d.n1, d.n2);
    const char* method = d.certified ? "certified" : "classic";
    if (!fast.ok) {
      std::printf("%-12s %6g %-10s %12s\n", name, d.alpha, method, "failed");
      continue;
    }
    std::printf("%-12s %6g %-10s %12.3f %12.1f", name, d.alpha, method, fast.seconds, fast.peak_kib / 1024.0);
    if (d.reference) {
      // The reference builds the regions and nothing else: the speed-up is
      // that of the same work, the fast construction without the line check.
      const Measure bare = median_of(d, "bare", FAST_RUNS);
      const Measure ref = measure(argv[0], d.n1, d.n2, d.alpha, "ref");
      if (ref.ok && bare.ok)
        std::printf(" %14.3f %9.0fx  (regions alone %.3f s)", ref.seconds, ref.seconds / bare.seconds, bare.seconds);
      if (ref.ok && (ref.bytes != fast.bytes || ref.bytes != bare.bytes)) std::printf("  (report sizes differ!)");
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}

#endif  // _WIN32
