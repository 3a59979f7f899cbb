#ifndef REGION_DELTA_LANES_H_
#define REGION_DELTA_LANES_H_

#include <atomic>
#include <cstdint>
#include <vector>

namespace diffci {

// The order in which the threads of build_regions take the deltas when they
// check each region along its delta line. Deltas five apart meet the same
// points (p1, p2) on their lines (p1 steps by 1 / LINE_CHECK_STEPS, five
// steps of the grid of thousandths), and so the same rows of the line
// check, which each thread makes for itself. The deltas are dealt into
// lanes: the residues k mod 10 in the order of k mod 5, cut into one
// stretch per lane, so that the thread of a lane makes the rows of about
// 1 / lanes of the points. Each lane holds the deltas of the classes
// (k mod 5) it alone has, in rising order, then those of a class it shares
// with another lane, in rising order; a thread whose lane is done takes
// from the back of the others, where the shared class waits. Any order of
// the deltas gives the same result; this one only saves work.
class DeltaLanes {
 public:
  // Lanes for deltas 0 .. count - 1: from 1 (every delta in rising order)
  // to LANE_RESIDUES.
  DeltaLanes(int count, int lanes);
  DeltaLanes(const DeltaLanes&) = delete;
  DeltaLanes& operator=(const DeltaLanes&) = delete;

  static constexpr int LANE_RESIDUES = 10;

  // The next delta for `worker` (any number from 0): the front of lane
  // worker % lanes, else the back of another; -1 once every delta is taken.
  // Safe from many threads at once: each delta is handed out once.
  int take(int worker);

 private:
  struct Lane {
    std::vector<int> deltas;
    // The deltas not yet taken, front .. back - 1: front in the low half,
    // back in the high one, changed together.
    std::atomic<std::uint64_t> span{0};
    int take(bool front);
  };
  std::vector<Lane> lanes_;
};

}  // namespace diffci

#endif  // REGION_DELTA_LANES_H_
