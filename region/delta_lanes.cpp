/*
 * Deals the delta indices into lanes once, in the constructor, then hands them out to threads
 * without a lock. After that the index lists stay fixed and just each lane's packed span changes.
 * A worker empties its own lane from the front, then helps the others from the back.
 */
#include "region/delta_lanes.h"

#include <cassert>

namespace diffci {

namespace {

// The residue classes k mod 5 of the deltas whose lines share points.
constexpr int LINE_CLASSES = 5;
// The residues k mod 10, the two of each class side by side.
constexpr int LANE_ORDER[DeltaLanes::LANE_RESIDUES] = {0, 5, 1, 6, 2, 7, 3, 8, 4, 9};

}  // namespace

DeltaLanes::DeltaLanes(int count, int lanes) : lanes_(static_cast<std::size_t>(lanes)) {
  assert(lanes >= 1 && lanes <= LANE_RESIDUES);
  std::vector<int> lane_of(LANE_RESIDUES);
  std::vector<int> lanes_of_class(LINE_CLASSES, 0);
  for (int j = 0; j < LANE_RESIDUES; ++j) {
    const int lane = j * lanes / LANE_RESIDUES;
    lane_of[LANE_ORDER[j]] = lane;
    // With 3 lanes, residues 0 5 1 6 go to lane 0, 2 7 3 to lane 1 and 8 4 9 to lane 2, so class 3
    // counts two lanes.
    if (j % 2 == 0 || lane != lane_of[LANE_ORDER[j - 1]]) ++lanes_of_class[LANE_ORDER[j] % LINE_CLASSES];
  }
  for (int shared = 0; shared < 2; ++shared) {
    for (int k = 0; k < count; ++k) {
      if ((lanes_of_class[k % LINE_CLASSES] > 1) == (shared == 1)) {
        lanes_[static_cast<std::size_t>(lane_of[k % LANE_RESIDUES])].deltas.push_back(k);
      }
    }
  }
  for (Lane& lane : lanes_) lane.span = static_cast<std::uint64_t>(lane.deltas.size()) << 32;
}

int DeltaLanes::take(int worker) {
  const int lanes = static_cast<int>(lanes_.size());
  for (int i = 0; i < lanes; ++i) {
    const int k = lanes_[static_cast<std::size_t>((worker + i) % lanes)].take(i == 0);
    if (k >= 0) return k;
  }
  return -1;
}

int DeltaLanes::Lane::take(bool front) {
  std::uint64_t seen = span.load();
  for (;;) {
    const std::uint64_t lo = seen & 0xffffffffu, hi = seen >> 32;
    if (lo >= hi) return -1;
    const std::uint64_t next = front ? seen + 1 : seen - (std::uint64_t{1} << 32);
    // A failed exchange reloads seen, so the emptiness test runs again before the next try.
    if (span.compare_exchange_weak(seen, next)) return deltas[front ? lo : hi - 1];
  }
}

}  // namespace diffci
