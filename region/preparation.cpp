#include "region/preparation.h"

#include <vector>

#include "region/grid.h"
#include "region/workspace.h"

namespace diffci {

// The sums of each point are independent, so the compiler adds them side
// by side in vector registers, each sum still in scan order; with AVX2
// (chosen at run time where the system can choose) four at a time.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
__attribute__((target_clones("avx2", "default")))
#endif
void prepare_region(DeltaWorkspace* ws) {
  const int n1 = ws->n1, width = ws->width, nc = ws->nuisance_count;
  std::vector<double>& region = ws->region;
  const std::vector<int>& lo = ws->row_lo;
  const std::vector<int>& hi = ws->row_hi;

  // Each coverage[j] is summed over the inside cells in scan order; the
  // points are independent sums, so they are added side by side.
  double sum[MAX_POINT_COUNT];
  for (int j = 0; j <= nc; ++j) sum[j] = ws->coverage[j];
  for (int x1 = 0; x1 <= n1; ++x1) {
    const double* row = &region[x1 * width];
    const double* f1 = ws->factors.arm1(x1);
    for (int x2 = lo[x1]; x2 <= hi[x1]; ++x2) {
      if (!(row[x2] > 0.0)) continue;
      const double* f2 = ws->factors.arm2(x2);
      for (int j = 0; j <= nc; ++j) sum[j] = sum[j] + f1[j] * f2[j];
    }
  }
  for (int j = 0; j <= nc; ++j) ws->coverage[j] = sum[j];

  // Fixing does not change the sums, so the cells fixed over all j form a
  // set and the order of the tests does not matter. At each point only the
  // rows and columns that can hold a probability above the threshold are
  // looked at.
  std::vector<int>& rows = ws->rows_scratch;
  std::vector<int>& cols = ws->cols_scratch;
  for (int j = 0; j <= nc; ++j) {
    const double fix_threshold = ws->coverage[j] - ws->level;
    ws->factors.lines_above(j, fix_threshold, &rows, &cols);
    for (int x1 : rows) {
      if (lo[x1] > hi[x1]) continue;
      double* row = &region[x1 * width];
      for (int x2 : cols) {
        if (x2 < lo[x1]) continue;
        if (x2 > hi[x1]) break;
        if (row[x2] > 0.0 && ws->factors.prob(j, x1, x2) > fix_threshold) row[x2] = FIXED_MARK;
      }
    }
  }

  // Gaps between fixed cells of a row, then of a column. The column walk
  // touches only its own column and fills behind itself, so the columns can
  // be walked together, row by row. Every fixed cell lies within its row's
  // span; a cell filled in a column may not, and widens the span.
  for (int x1 = 0; x1 <= n1; ++x1) {
    double* row = &region[x1 * width];
    int last_fixed = -1;
    for (int x2 = lo[x1]; x2 <= hi[x1]; ++x2) {
      if (row[x2] != FIXED_MARK) continue;
      if (last_fixed >= 0 && x2 > last_fixed + 1)
        for (int m = last_fixed + 1; m < x2; ++m) row[m] = FIXED_MARK;
      last_fixed = x2;
    }
  }
  std::vector<int> last_fixed(width, -1);
  for (int x1 = 0; x1 <= n1; ++x1) {
    double* row = &region[x1 * width];
    for (int x2 = lo[x1]; x2 <= hi[x1]; ++x2) {
      if (row[x2] != FIXED_MARK) continue;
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
