#ifndef TESTS_SAMPLE_REGIONS_H_
#define TESTS_SAMPLE_REGIONS_H_

#include <initializer_list>
#include <random>
#include <vector>

#include "region/construction.h"
#include "region/workspace.h"

namespace diffci {

struct SampleDesign {
  int n1;
  int n2;
};

// Regions of every shape the sums over a region meet: the classic regions of
// the given deltas (one run a row, mostly), random cells (many runs a row,
// empty rows), a full and an empty lattice, and cells marked by values
// other than 1.
inline std::vector<std::vector<double>> sample_regions(const SampleDesign& d, std::initializer_list<int> deltas,
                                                       std::mt19937_64* random) {
  const int cells = (d.n1 + 1) * (d.n2 + 1);
  std::vector<std::vector<double>> regions;
  for (int k : deltas) {
    DeltaWorkspace ws(d.n1, d.n2, 0.95);
    build_delta_region(&ws, 3, k);
    regions.push_back(ws.region);
  }
  for (int density : {2, 5, 50}) {
    std::vector<double> region(cells, 0.0);
    for (double& cell : region)
      if ((*random)() % 100 < static_cast<unsigned>(density) * 2) cell = (*random)() % 2 ? 1.0 : 0.25;
    regions.push_back(region);
  }
  regions.push_back(std::vector<double>(cells, 1.0));
  regions.push_back(std::vector<double>(cells, 0.0));
  return regions;
}

}  // namespace diffci

#endif  // TESTS_SAMPLE_REGIONS_H_
