#include "region/frontier_growth.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "region/point_factors.h"
#include "region/workspace.h"

namespace diffci {

namespace {

// A frontier cell is taken as the rescanning growth would take it: the
// largest probability and, among equals, the cell met first. Cells are met
// in scan order of the inside cell that touches them, and around one inside
// cell left, up, right, down; so a cell's first touch, (scan number of the
// inside cell) * 4 + direction, orders the equals. A later touch can only
// lower a cell's first touch, and its entry takes the lower one in place.

// The first cell in scan order with the largest probability, or -1 when
// every probability is 0. Rounding is monotone, so no product exceeds
// largest first factor x largest second factor; only rows whose factor
// times that largest second factor reaches this maximum can hold a cell that
// equals it.
int find_seed(PointFactors* factors, int j, const GrowthScratch& growth) {
  const int n1 = factors->n1, n2 = factors->n2;
  const double* f1 = growth.point1.data();
  const double* f2 = growth.point2.data();
  double top1 = 0.0, top2 = 0.0;
  for (int x1 = 0; x1 <= n1; ++x1) top1 = std::max(top1, f1[x1]);
  for (int x2 = 0; x2 <= n2; ++x2) top2 = std::max(top2, f2[x2]);
  factors->top1[j] = top1;
  factors->peak1[j] = factors->peak2[j] = -1;
  factors->top2[j] = top2;
  const double top = top1 * top2;
  if (!(top > 0.0)) return -1;
  for (int x1 = 0; x1 <= n1; ++x1) {
    if (f1[x1] * top2 != top) continue;
    for (int x2 = 0; x2 <= n2; ++x2)
      if (f1[x1] * f2[x2] == top) return x1 * (n2 + 1) + x2;
  }
  return -1;
}

// touch_of[c] is the smallest touch of a frontier cell, INSIDE for a cell of
// the local region and INT_MAX otherwise; every touch is at least 0, so one
// comparison turns away both an inside cell and a touch that comes too late.
constexpr int INSIDE = -1;

}  // namespace

void grow_along_frontier(PointFactors* factors, int j, double level, GrowthScratch* growth) {
  const int n1 = factors->n1, n2 = factors->n2, width = n2 + 1;
  int* touch_of = growth->touch_of.data();
  int* node_of = growth->node_of.data();
  const double* f1 = growth->point1.data();
  const double* f2 = growth->point2.data();
  FrontierQueue& frontier = growth->frontier;
  growth->local_cells.clear();
  frontier.clear();
  const int seed = find_seed(factors, j, *growth);
  if (seed < 0) return;
  auto touch = [&](int t, int c, int x1, int x2) {
    const int before = touch_of[c];
    if (t >= before) return;
    if (before != INT_MAX) {
      touch_of[c] = t;
      frontier.lower_touch(node_of[c], t);
      return;
    }
    const double p = f1[x1] * f2[x2];
    // A cell of probability 0 is never taken.
    if (!(p > 0.0)) return;
    touch_of[c] = t;
    node_of[c] = frontier.push(p, t, c);
  };
  auto add = [&](int c) {
    touch_of[c] = INSIDE;
    growth->local_cells.push_back(c);
    const int x1 = c / width, x2 = c - x1 * width;
    const int t = c * 4;
    if (x2 > 0) touch(t, c - 1, x1, x2 - 1);
    if (x1 > 0) touch(t + 1, c - width, x1 - 1, x2);
    if (x2 < n2) touch(t + 2, c + 1, x1, x2 + 1);
    if (x1 < n1) touch(t + 3, c + width, x1 + 1, x2);
  };
  double local_sum = f1[seed / width] * f2[seed % width];
  add(seed);
  while (local_sum < level) {
    double best = 0.0;
    int taken = -1;
    // No outside neighbour with positive probability: the level cannot be
    // reached, and the local region stays as grown.
    if (!frontier.take(&best, &taken)) break;
    local_sum = local_sum + best;
    add(taken);
  }
  frontier.for_each_cell([&](int c) { touch_of[c] = INT_MAX; });
  for (int c : growth->local_cells) touch_of[c] = INT_MAX;
}

}  // namespace diffci

