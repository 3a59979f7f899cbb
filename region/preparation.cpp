#include "region/preparation.h"

#include <cstring>
#include <vector>

#include "region/grid.h"
#include "region/workspace.h"

namespace diffci {

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define DIFFCI_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define DIFFCI_CLONES
#endif

namespace {

#if defined(__GNUC__)
#define DIFFCI_SUMS_IN_REGISTERS 1
typedef double Four __attribute__((vector_size(32)));

// always_inline: these run inside prepare_region's clones, with their
// instruction sets.
__attribute__((always_inline)) inline void add_products(Four* sum, const Four& u, const double* b) {
  Four w;
  std::memcpy(&w, b, sizeof w);
  *sum = *sum + u * w;
}

// The coverage sums of the first 4 * V points (the points 0..nuisance_count
// and the rest of the last vector), each over the inside cells in scan
// order, kept in V vector registers: every lane is its own sum, one product
// and one addition per cell, as a plain loop over the points would add them.
// The lanes past nuisance_count read the factor tables' next values
// (finite, as every factor is; the tables' padding covers the last
// outcome's) and are dropped.
template <int V>
__attribute__((always_inline)) inline void sums_in_registers(DeltaWorkspace* ws) {
  const int n1 = ws->n1, width = ws->width, nc = ws->nuisance_count;
  const std::vector<double>& region = ws->region;
  Four sum[V];
  double start[4 * V] = {};
  for (int j = 0; j <= nc; ++j) start[j] = ws->coverage[j];
  std::memcpy(sum, start, sizeof sum);
  for (int x1 = 0; x1 <= n1; ++x1) {
    const double* row = &region[x1 * width];
    // The row's factors stay in registers along the row.
    Four f1[V];
    std::memcpy(f1, ws->factors.arm1(x1), sizeof f1);
    for (int x2 = ws->row_lo[x1]; x2 <= ws->row_hi[x1]; ++x2) {
      if (!(row[x2] > 0.0)) continue;
      const double* f2 = ws->factors.arm2(x2);
      for (int v = 0; v < V; ++v) add_products(&sum[v], f1[v], f2 + 4 * v);
    }
  }
  double out[4 * V];
  std::memcpy(out, sum, sizeof out);
  for (int j = 0; j <= nc; ++j) ws->coverage[j] = out[j];
}
#endif

// Each coverage[j] summed over the inside cells in scan order. The points
// are independent sums, so they are added side by side: in registers for
// up to 28 points, else through memory.
__attribute__((always_inline)) inline void coverage_sums(DeltaWorkspace* ws) {
  const int nc = ws->nuisance_count;
#ifdef DIFFCI_SUMS_IN_REGISTERS
  switch ((nc + 4) / 4) {
    case 1: return sums_in_registers<1>(ws);
    case 2: return sums_in_registers<2>(ws);
    case 3: return sums_in_registers<3>(ws);
    case 4: return sums_in_registers<4>(ws);
    case 5: return sums_in_registers<5>(ws);
    case 6: return sums_in_registers<6>(ws);
    case 7: return sums_in_registers<7>(ws);
    default: break;
  }
#endif
  double sum[MAX_POINT_COUNT];
  for (int j = 0; j <= nc; ++j) sum[j] = ws->coverage[j];
  for (int x1 = 0; x1 <= ws->n1; ++x1) {
    const double* row = &ws->region[x1 * ws->width];
    const double* f1 = ws->factors.arm1(x1);
    for (int x2 = ws->row_lo[x1]; x2 <= ws->row_hi[x1]; ++x2) {
      if (!(row[x2] > 0.0)) continue;
      const double* f2 = ws->factors.arm2(x2);
      for (int j = 0; j <= nc; ++j) sum[j] = sum[j] + f1[j] * f2[j];
    }
  }
  for (int j = 0; j <= nc; ++j) ws->coverage[j] = sum[j];
}

}  // namespace

// With AVX2 (chosen at run time where the system can choose) four sums
// to a register.
DIFFCI_CLONES void prepare_region(DeltaWorkspace* ws) {
  const int n1 = ws->n1, width = ws->width, nc = ws->nuisance_count;
  std::vector<double>& region = ws->region;
  const std::vector<int>& lo = ws->row_lo;
  const std::vector<int>& hi = ws->row_hi;

  coverage_sums(ws);

  // Fixing does not change the sums, so the cells fixed over all j form a
  // set and the order of the tests does not matter. At each point only the
  // rows and columns that can hold a probability above the threshold are
  // looked at. The inside cells hold counts of local regions, never
  // FIXED_MARK, so the cells fixed here are all the fixed cells: each row's
  // first and last of them are noted.
  std::vector<int>& rows = ws->rows_scratch;
  std::vector<int>& cols = ws->cols_scratch;
  std::vector<int> fixed_lo(n1 + 1, width), fixed_hi(n1 + 1, -1);
  for (int j = 0; j <= nc; ++j) {
    const double fix_threshold = ws->coverage[j] - ws->level;
    ws->factors.lines_above(j, fix_threshold, &rows, &cols);
    for (int x1 : rows) {
      if (lo[x1] > hi[x1]) continue;
      double* row = &region[x1 * width];
      for (int x2 : cols) {
        if (x2 < lo[x1]) continue;
        if (x2 > hi[x1]) break;
        if (row[x2] > 0.0 && ws->factors.prob(j, x1, x2) > fix_threshold) {
          row[x2] = FIXED_MARK;
          if (x2 < fixed_lo[x1]) fixed_lo[x1] = x2;
          if (x2 > fixed_hi[x1]) fixed_hi[x1] = x2;
        }
      }
    }
  }

  // Gaps between fixed cells of a row, then of a column. Filling a row's
  // gaps fixes every cell from its first fixed cell to its last. The column
  // walk touches only its own column and fills behind itself, so the
  // columns can be walked together, row by row; when it reaches a row, that
  // row's fixed cells are those of its filled stretch (the walk writes only
  // rows above the one it is in). Every fixed cell lies within its row's
  // span; a cell filled in a column may not, and widens the span.
  for (int x1 = 0; x1 <= n1; ++x1) {
    double* row = &region[x1 * width];
    for (int x2 = fixed_lo[x1]; x2 <= fixed_hi[x1]; ++x2) row[x2] = FIXED_MARK;
  }
  std::vector<int> last_fixed(width, -1);
  for (int x1 = 0; x1 <= n1; ++x1) {
    for (int x2 = fixed_lo[x1]; x2 <= fixed_hi[x1]; ++x2) {
      const int last = last_fixed[x2];
      if (last >= 0 && x1 > last + 1) {
        for (int m = last + 1; m < x1; ++m) {
          region[m * width + x2] = FIXED_MARK;
          ws->include_in_span(m * width + x2);
        }
      }
      last_fixed[x2] = x1;
    }
  }

  ws->trimming.endgame.five_deferred = 0;
  ws->trimming.endgame.four_deferred = 0;
  ws->trimming.endgame.pairs_tried = 0;
}

}  // namespace diffci
