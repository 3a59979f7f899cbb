#include "region/keepers.h"

#include <gtest/gtest.h>

#include <vector>

#include "region/construction.h"
#include "region/grid.h"
#include "region/reference/reference_construction.h"
#include "region/workspace.h"

namespace diffci {

// The keepers find their members through a table of every cell on small
// lattices and by hashing on large ones. Both forms are run here on the same
// designs, with the hashed form forced where the table would be used: the
// regions must agree bit for bit with each other and with the
// straightforward construction. The designs are ones where the trimming
// holds keepers by the hundred, so that the hashed index grows past its
// least size and shrinks back to it.

namespace {

struct Design {
  int n1;
  int n2;
  double alpha;
  int stride;  // every stride-th delta
};

::testing::AssertionResult same_cells(const DeltaWorkspace& want, const DeltaWorkspace& got, const char* what, int k) {
  for (int c = 0; c < want.cells; ++c)
    if (want.region[c] != got.region[c])
      return ::testing::AssertionFailure() << "delta index " << k << " cell (" << want.row_of[c] << ", "
                                           << want.col_of[c] << "): " << what << " " << want.region[c]
                                           << ", hashed " << got.region[c];
  return ::testing::AssertionSuccess();
}

TEST(KeepersDifferential, HashedMembersGiveTheRegionsOfTheTable) {
  const DeltaGrid grid = make_delta_grid(3);
  for (const Design& d : std::vector<Design>{{150, 150, 0.05, 7}, {200, 60, 0.01, 9}, {120, 121, 0.1, 11},
                                             {90, 90, 0.01, 5}, {2, 300, 0.05, 13}, {0, 40, 0.05, 17}}) {
    DeltaWorkspace table(d.n1, d.n2, 1.0 - d.alpha);
    DeltaWorkspace hashed(d.n1, d.n2, 1.0 - d.alpha);
    ASSERT_LE(table.cells, Keepers::DIRECT_MEMBER_CELLS);
    hashed.trimming.keepers.resize(hashed.cells, 0);
    for (int k = (d.n1 + d.n2) % d.stride; k < grid.delta_count; k += d.stride) {
      build_delta_region(&table, 3, k);
      build_delta_region(&hashed, 3, k);
      ASSERT_TRUE(same_cells(table, hashed, "table", k)) << "design " << d.n1 << " x " << d.n2 << ", alpha " << d.alpha;
    }
  }
}

TEST(KeepersDifferential, HashedMembersGiveTheReferenceRegions) {
  const DeltaGrid grid = make_delta_grid(3);
  for (const Design& d : std::vector<Design>{{60, 60, 0.05, 61}, {80, 80, 0.01, 83}, {45, 70, 0.1, 97}}) {
    ReferenceTables ref;
    reference_allocate(&ref, d.n1, d.n2, d.alpha);
    DeltaWorkspace hashed(d.n1, d.n2, 1.0 - d.alpha);
    hashed.trimming.keepers.resize(hashed.cells, 0);
    for (int k = (d.n1 * 31 + d.n2 * 7) % d.stride; k < grid.delta_count; k += d.stride) {
      reference_local_regions(&ref, delta_value(grid, k), nuisance_count_for(grid, k));
      reference_prepare(&ref);
      reference_trim(&ref);
      build_delta_region(&hashed, 3, k);
      for (int x1 = 0; x1 <= d.n1; ++x1)
        for (int x2 = 0; x2 <= d.n2; ++x2)
          ASSERT_EQ(ref.region[x1][x2], hashed.region[x1 * (d.n2 + 1) + x2])
              << "design " << d.n1 << " x " << d.n2 << ", delta index " << k << ", cell (" << x1 << ", " << x2
              << ")";
    }
  }
}

}  // namespace

}  // namespace diffci
