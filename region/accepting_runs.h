#ifndef REGION_ACCEPTING_RUNS_H_
#define REGION_ACCEPTING_RUNS_H_

#include <vector>

#include "region/row_runs.h"

namespace diffci {

// The smallest and the largest delta index whose region holds each cell,
// over the regions noted (first > last, as INT_MAX and -1, where none
// does), noted from the regions' runs. Taken in rising delta order, as one
// thread of build_regions takes its deltas, a region costs a walk over its
// rows and a write for each cell that enters or leaves the region against
// the one before, rather than one for each of its cells.
class AcceptingRuns {
 public:
  AcceptingRuns(int n1, int n2);
  AcceptingRuns(const AcceptingRuns&) = delete;
  AcceptingRuns& operator=(const AcceptingRuns&) = delete;

  // Notes that delta k's region has the runs *runs (of n1 + 1 rows), in
  // any order of k, each k at most once; swaps *runs with runs it kept.
  void note(int k, RowRuns* runs);

  // first[c] and last[c] for cell c = x1 * (n2 + 1) + x2, over the regions
  // noted so far. last() writes what it kept back; later notes go on as
  // after a fall of k.
  const std::vector<int>& first() const { return first_; }
  const std::vector<int>& last();
  // Moves the tables first() and last() out, leaving none to note into.
  void take(std::vector<int>* first, std::vector<int>* last);

 private:
  // Gives the cells of the region kept their last delta.
  void close();

  int width_;
  std::vector<int> first_;
  // The last delta of a cell still in the kept region is not written yet:
  // it is kept_k_, or a later one.
  std::vector<int> last_;
  RowRuns kept_;
  int kept_k_ = -1;  // -1: no region kept
};

}  // namespace diffci

#endif  // REGION_ACCEPTING_RUNS_H_
