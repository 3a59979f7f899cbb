#include "region/construction.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <memory>
#include <mutex>

#include "kernel/factutil.h"
#include "kernel/rounding.h"
#include "kernel/thread_pool.h"
#include "region/accepting_runs.h"
#include "region/certified.h"
#include "region/delta_lanes.h"
#include "region/grid.h"
#include "region/local_regions.h"
#include "region/preparation.h"
#include "region/row_runs.h"
#include "region/trimming.h"
#include "region/workspace.h"

namespace diffci {

void build_region(DeltaWorkspace* ws, const ConstraintPoints& points) {
  build_local_regions(ws, points);
  prepare_region(ws);
  trim_region(ws);
}

void build_delta_region(DeltaWorkspace* ws, int digits, int k) {
  const DeltaGrid grid = make_delta_grid(digits);
  build_region(ws, grid_points(delta_value(grid, k), nuisance_count_for(grid, k)));
}

namespace {

// What one thread holds: its workspace, the certified method's and the line
// check's tables where they are used, the runs of the region just built,
// and the accepting range of every cell over the deltas it built. Its
// workspace and tables go once the thread has built its last delta; the
// runs and ranges stay for the merge.
struct ThreadState {
  ThreadState(int n1, int n2, double level, bool certified, bool line_check)
      : ws(std::make_unique<DeltaWorkspace>(n1, n2, level)), accepting(n1, n2) {
    if (certified) certifier = std::make_unique<CertifiedBuilder>(n1, n2, level);
    if (line_check) line = std::make_unique<LineCheck>(n1, n2, level);
  }
  void release_tables() {
    ws.reset();
    certifier.reset();
    line.reset();
  }
  std::unique_ptr<DeltaWorkspace> ws;
  std::unique_ptr<CertifiedBuilder> certifier;
  std::unique_ptr<LineCheck> line;
  RowRuns runs;
  AcceptingRuns accepting;
};

}  // namespace

AcceptRanges build_regions(int n1, int n2, double alpha, int digits, const ConstructionOptions& options) {
  prepare_log_factorials();
  const DeltaGrid grid = make_delta_grid(digits);
  const int cells = (n1 + 1) * (n2 + 1);
  const int threads = std::max(1, std::min(options.threads, grid.delta_count));

  AcceptRanges result;
  result.n1 = n1;
  result.n2 = n2;
  result.deltas.resize(grid.delta_count);
  for (int k = 0; k < grid.delta_count; ++k) result.deltas[k] = delta_value(grid, k);
  const bool certified = options.method == RegionMethod::certified;
  if (certified) {
    result.band_edges = true;
    result.extra_points.assign(grid.delta_count, 0);
    result.rebuilds.assign(grid.delta_count, 0);
  }
  if (options.line_check) result.line_minima.assign(grid.delta_count, LineMinimum{});
  // The classic report's bounds are these keys rounded: each is rounded
  // here, by the threads, rather than by the inversion after them.
  if (!certified) {
    result.rounded_keys.resize(2 * static_cast<std::size_t>(grid.delta_count));
    result.rounded_digits = digits;
  }

  // Each thread's state is made by that thread, on its first delta. Each
  // delta's entries of the result belong to the one thread that built it.
  std::vector<std::unique_ptr<ThreadState>> states(threads);
  std::mutex observe_lock;
  LineFloor line_floor;
  auto build = [&](int k, int worker) {
    std::unique_ptr<ThreadState>& state = states[worker];
    if (!state) {
      state = std::make_unique<ThreadState>(n1, n2, 1.0 - alpha, certified, options.line_check);
    }
    DeltaWorkspace& ws = *state->ws;
    if (state->certifier) {
      CertifiedTally tally;
      state->certifier->build(&ws, k, &tally);
      result.extra_points[k] = tally.extra_points;
      result.rebuilds[k] = tally.rebuilds;
    } else {
      build_delta_region(&ws, digits, k);
    }
    if (!certified) {
      result.rounded_keys[k] = round_decimals(result.deltas[k], digits);
      result.rounded_keys[grid.delta_count + k] = round_decimals(-result.deltas[k], digits);
    }
    state->runs.set(ws.region.data(), n1, n2, ws.row_lo.data(), ws.row_hi.data());
    if (state->line) result.line_minima[k] = state->line->minimum(state->runs, k, &line_floor);
    // Within its lane the thread takes its deltas in rising order, the order
    // in which AcceptingRuns writes least.
    state->accepting.note(k, &state->runs);
    if (options.observe) {
      std::lock_guard<std::mutex> hold(observe_lock);
      options.observe(k, ws.region);
    }
  };
  ParallelControl control;
  control.progress = options.progress;
  control.cancel = options.cancel;
  // Each thread frees its tables on its own, while the others may still
  // build: only the accepting ranges are left to merge.
  control.finish = [&](int worker) {
    if (states[worker]) states[worker]->release_tables();
  };
  // One lane without the line check: the deltas in rising order.
  DeltaLanes lanes(grid.delta_count, options.line_check ? std::min(threads, DeltaLanes::LANE_RESIDUES) : 1);
  // parallel_for calls the body once per delta, and each call takes one.
  auto build_next = [&](int, int worker) {
    const int k = lanes.take(worker);
    assert(k >= 0);
    if (k >= 0) build(k, worker);
  };
  result.cancelled = !parallel_for(grid.delta_count, threads, build_next, control);
  // The tables of the first thread are taken as they are (min and max with
  // the empty table's INT_MAX and -1 would leave them so), the others'
  // merged into them.
  bool taken = false;
  for (const std::unique_ptr<ThreadState>& state : states) {
    if (!state) continue;
    if (!taken) {
      state->accepting.take(&result.first, &result.last);
      taken = true;
      continue;
    }
    const std::vector<int>& first = state->accepting.first();
    const std::vector<int>& last = state->accepting.last();
    for (int c = 0; c < cells; ++c) {
      result.first[c] = std::min(result.first[c], first[c]);
      result.last[c] = std::max(result.last[c], last[c]);
    }
  }
  if (!taken) {
    result.first.assign(cells, INT_MAX);
    result.last.assign(cells, -1);
  }
  return result;
}

}  // namespace diffci
