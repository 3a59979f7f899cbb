#include "region/construction.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "kernel/factutil.h"
#include "kernel/thread_pool.h"
#include "region/certified.h"
#include "region/grid.h"
#include "region/local_regions.h"
#include "region/preparation.h"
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
// check's tables where they are used, and the accepting range of every cell
// over the deltas it built.
struct ThreadState {
  ThreadState(int n1, int n2, double level, int cells, bool certified, bool line_check)
      : ws(n1, n2, level), first(cells, INT_MAX), last(cells, -1) {
    if (certified) certifier = std::make_unique<CertifiedBuilder>(n1, n2, level);
    if (line_check) line = std::make_unique<LineCheck>(n1, n2, level);
  }
  DeltaWorkspace ws;
  std::unique_ptr<CertifiedBuilder> certifier;
  std::unique_ptr<LineCheck> line;
  std::vector<int> first, last;
};

// Delta k accepts the cells of region[0..count - 1] that are inside: each
// cell's smallest and largest accepting delta take k in. Four cells at a
// time where SSE2 is there.
void note_accepting(const double* region, int count, int k, int* first, int* last) {
  int c = 0;
#ifdef __SSE2__
  const __m128i kv = _mm_set1_epi32(k);
  const __m128d zero = _mm_setzero_pd();
  for (; c + 4 <= count; c += 4) {
    // The two 64-bit masks of each pair, narrowed to 32-bit lanes.
    const __m128i a = _mm_castpd_si128(_mm_cmpneq_pd(_mm_loadu_pd(region + c), zero));
    const __m128i b = _mm_castpd_si128(_mm_cmpneq_pd(_mm_loadu_pd(region + c + 2), zero));
    const __m128i inside = _mm_unpacklo_epi64(_mm_shuffle_epi32(a, 0x08), _mm_shuffle_epi32(b, 0x08));
    __m128i* f = reinterpret_cast<__m128i*>(first + c);
    __m128i* l = reinterpret_cast<__m128i*>(last + c);
    const __m128i fv = _mm_loadu_si128(f), lv = _mm_loadu_si128(l);
    const __m128i lower = _mm_and_si128(inside, _mm_cmpgt_epi32(fv, kv));
    const __m128i higher = _mm_and_si128(inside, _mm_cmpgt_epi32(kv, lv));
    _mm_storeu_si128(f, _mm_or_si128(_mm_and_si128(lower, kv), _mm_andnot_si128(lower, fv)));
    _mm_storeu_si128(l, _mm_or_si128(_mm_and_si128(higher, kv), _mm_andnot_si128(higher, lv)));
  }
#endif
  for (; c < count; ++c) {
    const bool inside = region[c] != 0.0;
    first[c] = inside && k < first[c] ? k : first[c];
    last[c] = inside && k > last[c] ? k : last[c];
  }
}

}  // namespace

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

  // Each thread's state is made by that thread, on its first delta. Each
  // delta's entries of the result belong to the one thread that built it.
  std::vector<std::unique_ptr<ThreadState>> states(threads);
  std::mutex observe_lock;
  LineFloor line_floor;
  auto build = [&](int k, int worker) {
    std::unique_ptr<ThreadState>& state = states[worker];
    if (!state) {
      state = std::make_unique<ThreadState>(n1, n2, 1.0 - alpha, cells, certified, options.line_check);
    }
    DeltaWorkspace& ws = state->ws;
    if (state->certifier) {
      CertifiedTally tally;
      state->certifier->build(&ws, k, &tally);
      result.extra_points[k] = tally.extra_points;
      result.rebuilds[k] = tally.rebuilds;
    } else {
      build_delta_region(&ws, digits, k);
    }
    if (state->line) {
      result.line_minima[k] = state->line->minimum(ws.region, ws.row_lo.data(), ws.row_hi.data(), k, &line_floor);
    }
    for (int x1 = 0; x1 <= n1; ++x1) {
      const int from = x1 * (n2 + 1) + ws.row_lo[x1];
      note_accepting(ws.region.data() + from, x1 * (n2 + 1) + ws.row_hi[x1] + 1 - from, k,
                     state->first.data() + from, state->last.data() + from);
    }
    if (options.observe) {
      std::lock_guard<std::mutex> hold(observe_lock);
      options.observe(k, ws.region);
    }
  };
  ParallelControl control;
  control.progress = options.progress;
  control.cancel = options.cancel;
  result.cancelled = !parallel_for(grid.delta_count, threads, build, control);
  for (const std::unique_ptr<ThreadState>& state : states) {
    if (!state) continue;
    for (int c = 0; c < cells; ++c) {
      result.first[c] = std::min(result.first[c], state->first[c]);
      result.last[c] = std::max(result.last[c], state->last[c]);
    }
  }
  return result;
}

}  // namespace diffci
