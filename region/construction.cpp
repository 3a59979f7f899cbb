#include "region/construction.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "kernel/factutil.h"
#include "region/band_coverage.h"
#include "region/certified.h"
#include "region/grid.h"
#include "region/local_regions.h"
#include "region/preparation.h"
#include "region/trimming.h"
#include "region/workspace.h"

void build_region(DeltaWorkspace* ws, const ConstraintPoints& points) {
  build_local_regions(ws, points);
  prepare_region(ws);
  trim_region(ws);
}

void build_delta_region(DeltaWorkspace* ws, int digits, int k) {
  const DeltaGrid grid = make_delta_grid(digits);
  build_region(ws, grid_points(delta_value(grid, k), nuisance_count_for(grid, k)));
}

AcceptRanges build_regions(int n1, int n2, double alpha, int digits, const ConstructionOptions& options) {
  prepare_log_factorials();
  const DeltaGrid grid = make_delta_grid(digits);
  const int cells = (n1 + 1) * (n2 + 1);
  const int threads = std::max(1, std::min(options.threads, grid.delta_count));

  AcceptRanges result;
  result.n1 = n1;
  result.n2 = n2;
  result.first.assign(cells, INT_MAX);
  result.last.assign(cells, -1);
  result.deltas.resize(grid.delta_count);
  for (int k = 0; k < grid.delta_count; ++k) result.deltas[k] = delta_value(grid, k);
  const bool certified = options.method == RegionMethod::certified;
  if (certified) {
    result.band_edges = true;
    result.extra_points.assign(grid.delta_count, 0);
    result.rebuilds.assign(grid.delta_count, 0);
  }
  if (options.line_check) result.line_minima.assign(grid.delta_count, LineMinimum{});

  std::atomic<int> next{0};
  std::atomic<int> done{0};
  std::mutex lock;
  std::condition_variable finished;
  int running = threads;

  // A failure in a worker (memory, most likely) stops the others and is
  // raised again in the calling thread once they are done.
  std::exception_ptr failure;
  auto worker = [&]() {
    try {
      DeltaWorkspace ws(n1, n2, 1.0 - alpha);
      std::unique_ptr<CertifiedBuilder> certifier;
      if (certified) certifier.reset(new CertifiedBuilder(n1, n2, 1.0 - alpha));
      std::unique_ptr<BandCoverage> line;
      if (options.line_check) line.reset(new BandCoverage(n1, n2));
      std::vector<int> first(cells, INT_MAX), last(cells, -1);
      for (int k = next++; k < grid.delta_count; k = next++) {
        if (certifier) {
          CertifiedTally tally;
          certifier->build(&ws, k, &tally);
          // Each delta's entries belong to the one thread that built it.
          result.extra_points[k] = tally.extra_points;
          result.rebuilds[k] = tally.rebuilds;
        } else {
          build_delta_region(&ws, digits, k);
        }
        if (line) {
          line->set_region(ws.region, false);
          result.line_minima[k] = line_minimum(line.get(), k);
        }
        for (int x1 = 0; x1 <= n1; ++x1) {
          for (int c = x1 * (n2 + 1) + ws.row_lo[x1]; c <= x1 * (n2 + 1) + ws.row_hi[x1]; ++c) {
            if (ws.region[c] == 0.0) continue;
            if (k < first[c]) first[c] = k;
            if (k > last[c]) last[c] = k;
          }
        }
        if (options.observe) {
          std::lock_guard<std::mutex> hold(lock);
          options.observe(k, ws.region);
        }
        ++done;
      }
      std::lock_guard<std::mutex> hold(lock);
      for (int c = 0; c < cells; ++c) {
        result.first[c] = std::min(result.first[c], first[c]);
        result.last[c] = std::max(result.last[c], last[c]);
      }
    } catch (...) {
      next = grid.delta_count;
      std::lock_guard<std::mutex> hold(lock);
      if (!failure) failure = std::current_exception();
    }
    std::lock_guard<std::mutex> hold(lock);
    --running;
    finished.notify_all();
  };

  if (threads == 1 && !options.progress) {
    worker();
    if (failure) std::rethrow_exception(failure);
    return result;
  }
  // The calling thread only waits and reports progress. Threads that cannot
  // be started leave their deltas to the others, or to this thread.
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    try {
      pool.emplace_back(worker);
    } catch (const std::system_error&) {
      std::lock_guard<std::mutex> hold(lock);
      running -= threads - t;
      break;
    }
  }
  if (pool.empty()) {
    running = 1;
    worker();
  }
  {
    std::unique_lock<std::mutex> hold(lock);
    while (running > 0) {
      hold.unlock();
      if (options.progress) options.progress(done.load(), grid.delta_count);
      hold.lock();
      finished.wait_for(hold, std::chrono::milliseconds(200), [&] { return running == 0; });
    }
  }
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  if (options.progress) options.progress(grid.delta_count, grid.delta_count);
  return result;
}
