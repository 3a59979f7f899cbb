#include "region/construction.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "region/grid.h"
#include "region/reference/reference_construction.h"
#include "region/workspace.h"

namespace {

struct Design {
  int n1;
  int n2;
  double alpha;
};

// Builds delta k both ways and compares the final regions cell by cell.
::testing::AssertionResult same_region(ReferenceTables* ref, DeltaWorkspace* ws, const DeltaGrid& grid, int k) {
  const double delta = delta_value(grid, k);
  reference_local_regions(ref, delta, nuisance_count_for(grid, k));
  reference_prepare(ref);
  reference_trim(ref);
  build_delta_region(ws, 3, k);
  for (int x1 = 0; x1 <= ref->n1; ++x1)
    for (int x2 = 0; x2 <= ref->n2; ++x2) {
      const double want = ref->region[x1][x2];
      const double got = ws->region[x1 * (ref->n2 + 1) + x2];
      if (want != got)
        return ::testing::AssertionFailure() << "delta index " << k << " cell (" << x1 << ", " << x2
                                             << "): reference " << want << ", fast " << got;
    }
  return ::testing::AssertionSuccess();
}

void compare_designs(const std::vector<Design>& designs, int stride) {
  const DeltaGrid grid = make_delta_grid(3);
  long deltas = 0;
  for (const Design& d : designs) {
    ReferenceTables ref;
    reference_allocate(&ref, d.n1, d.n2, d.alpha);
    DeltaWorkspace ws(d.n1, d.n2, 1.0 - d.alpha);
    for (int k = 0; k < grid.delta_count; k += stride) {
      ASSERT_TRUE(same_region(&ref, &ws, grid, k)) << "design " << d.n1 << " x " << d.n2 << " alpha " << d.alpha;
      ++deltas;
    }
  }
  std::printf("compared %zu designs, %ld deltas\n", designs.size(), deltas);
}

TEST(Construction, FastRegionsMatchReferenceOnSmallDesigns) {
  std::vector<Design> designs;
  for (double alpha : {0.05, 0.1, 0.01})
    for (int n1 = 0; n1 <= 8; ++n1)
      for (int n2 = 0; n2 <= 8; ++n2) designs.push_back({n1, n2, alpha});
  compare_designs(designs, 1);
}

}  // namespace
