#include "region/certified.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

#include "region/grid.h"

// The certificate: boxes covering a band, each bounded from below by its
// corners and bounds of the curvature over it.

namespace diffci {

namespace {

constexpr std::int64_t Q = LATTICE_SCALE;
// The bounds of the second derivatives are taken larger by this factor,
// for the kernel's rounding of the probabilities they are made of.
constexpr double CURVATURE_MARGIN = 1.0 + 1e-6;
// The certificate bounds the curvature over this many initial boxes side
// by side first; those bounds, taken larger by ENCLOSING_MARGIN (far more
// than the kernel's error on the rows and the rounding of the sums), hold
// over each box of the block.
constexpr std::int64_t ENCLOSING_BOXES = 4;
constexpr double ENCLOSING_MARGIN = 1.0 + 1e-8;

}  // namespace

double CertifiedBuilder::box_lower_bound(bool second_patch, std::int64_t c0, std::int64_t c1, std::int64_t t0,
                                         std::int64_t t1, BandPoint* lowest_corner, double* term_c, double* term_t,
                                         double* corners, const BandCoverage::Curvature* enclosing, double need) {
  // The corners in (p1, p2) and the box of p1 and p2 values the
  // parallelogram of the box lies in.
  auto point = [&](std::int64_t c, std::int64_t t, std::int64_t* i1, std::int64_t* i2) {
    *i1 = second_patch ? c + t : c;
    *i2 = second_patch ? c : c - t;
  };
  BandPoint low;
  low.value = 2.0;
  const std::int64_t cs[2] = {c0, c1}, ts[2] = {t0, t1};
  // A corner value already known, from the box it was split from or from
  // the search's lines over the same region, is the same value: `at`
  // depends on the point alone, and at_many gives its bits. The others are
  // evaluated together.
  double value[4];
  std::int64_t want1[4], want2[4];
  int wanted[4], count = 0;
  for (int ci = 0; ci < 2; ++ci)
    for (int ti = 0; ti < 2; ++ti) {
      const int j = ci * 2 + ti;
      if (corners != nullptr && corners[j] >= 0.0) {
        value[j] = corners[j];
        continue;
      }
      point(cs[ci], ts[ti], &want1[count], &want2[count]);
      if (searched_value(want1[count], want2[count], &value[j])) continue;
      wanted[count++] = j;
    }
  double fresh[4];
  coverage_.at_many(want1, want2, count, fresh);
  for (int w = 0; w < count; ++w) value[wanted[w]] = fresh[w];
  for (int ci = 0; ci < 2; ++ci)
    for (int ti = 0; ti < 2; ++ti) {
      std::int64_t i1, i2;
      point(cs[ci], ts[ti], &i1, &i2);
      const double v = value[ci * 2 + ti];
      if (corners != nullptr) corners[ci * 2 + ti] = v;
      if (v < low.value) {
        low.value = v;
        low.i1 = i1;
        low.i2 = i2;
      }
    }
  *lowest_corner = low;
  std::int64_t a1, b1, a2, b2;
  if (second_patch) {
    a1 = c0 + t0;
    b1 = c1 + t1;
    a2 = c0;
    b2 = c1;
  } else {
    a1 = c0;
    b1 = c1;
    a2 = c0 - t1;
    b2 = c1 - t0;
  }
  // Along c both probabilities move together: the second derivative is
  // F11 + 2 F12 + F22. Along t only p2 moves in the first patch (-F22 is
  // not needed: the second derivative in t is F22) and only p1 in the
  // second.
  const double wc = lattice_p(c1 - c0), wt = lattice_p(t1 - t0);
  auto lower_from = [&](const BandCoverage::Curvature& k, double* by_c, double* by_t) {
    const double along_c = (k.f11 + 2.0 * k.f12 + k.f22) * CURVATURE_MARGIN;
    const double along_t = (second_patch ? k.f11 : k.f22) * CURVATURE_MARGIN;
    *by_c = along_c * wc * wc / 8.0;
    *by_t = along_t * wt * wt / 8.0;
    return low.value - (*by_c + *by_t) - coverage_.rounding_allowance();
  };
  double by_c = 0.0, by_t = 0.0;
  if (enclosing != nullptr) {
    const double lower = lower_from(*enclosing, &by_c, &by_t);
    if (lower >= need) return lower;
  }
  const double lower = lower_from(coverage_.curvature(a1, b1, a2, b2), &by_c, &by_t);
  if (term_c != nullptr) *term_c = by_c;
  if (term_t != nullptr) *term_t = by_t;
  return lower;
}

// Each entry a curvature bound takes over a box of p values (a row at an
// end of the box or the mode) is, up to the kernel's error, at most the
// true largest value of that entry over the box, and so over any box
// holding it, which the bound over the larger box takes up to the same
// error: each sum of the larger box's bound, taken larger by
// ENCLOSING_MARGIN, is at least the same sum of the smaller box's (a sum of
// the same terms in the same order, each at least as large, rounded
// monotonically). The lower bound of box_lower_bound is made from these
// sums by sums and products of numbers >= 0 and a subtraction of them, each
// rounded monotonically: from the larger sums it is at most the box's own,
// so a box it shows at or above the need is one the box's own bounds show
// there as well.
BandCoverage::Curvature CertifiedBuilder::enclosing_curvature(std::int64_t a1, std::int64_t b1, std::int64_t a2,
                                                              std::int64_t b2) {
  BandCoverage::Curvature k = coverage_.curvature(a1, b1, a2, b2);
  k.f11 *= ENCLOSING_MARGIN;
  k.f22 *= ENCLOSING_MARGIN;
  k.f12 *= ENCLOSING_MARGIN;
  return k;
}

// The certificate. For a function g on [a, b] with g'' <= M,
// g(x) - (M / 2)(x - a)(x - b) is concave, so it lies above its chord, and
//   g(x) >= min(g(a), g(b)) - (M / 2)(x - a)(b - x) >= min(g(a), g(b)) - M (b - a)^2 / 8.
// On a box [c0, c1] x [t0, t1], first along c at each t, then along t on
// the edges c = c0 and c = c1:
//   g >= min over the four corners - (Mc wc^2 + Mt wt^2) / 8,
// Mc and Mt upper bounds of the second derivatives along c and t over the
// box. BandCoverage bounds F11, F22 and F12 from above over the box of p1
// and p2 values the box spans; the band's probabilities are exact sums of
// these bounded terms, and the kernel's rounding is covered by
// CURVATURE_MARGIN and rounding_allowance.
//
// The band of delta k in (p1, t), t = p1 - p2 in [t_lo, t_hi], is
// 0 <= p1 <= 1 + t. A slab [ta, tb] of it is covered by two patches: p1
// from 0 to 1 + ta with p2 = p1 - t (p2 <= 1 throughout), and p2 from
// 1 + ta - tb to 1 with p1 = p2 + t, for the strip 1 + ta <= p1 <= 1 + t
// left over; p1 stays >= 0 there when 1 + 2 ta >= tb, which holds for all
// but the first delta. Its band is cut into slabs halving towards t = -1,
// and the last, of one lattice unit, is bounded from the corner (0, 1): F
// moves by at most n1 per unit of p1 (dF/dp1 = n1 sum_y b_{n1-1}(y)
// (S(y + 1) - S(y)), with |S(y + 1) - S(y)| <= 1) and by at most n2 per
// unit of p2.
BandPoint CertifiedBuilder::certify(const Band& b, std::int64_t initial_width, long* boxes) {
  coverage_.forget_if_large();
  const double need = level_ - CERTIFIED_SLACK;
  // corner[ci * 2 + ti] is the value at (c0 or c1, t0 or t1), -1 where
  // not known yet.
  struct Box {
    std::int64_t c0, c1, t0, t1;
    double corner[4];
  };
  std::vector<Box> stack;
  auto run_patch = [&](bool second, std::int64_t c_lo, std::int64_t c_hi, std::int64_t ta, std::int64_t tb,
                       BandPoint* found) {
    double carried[2] = {-1.0, -1.0};  // the last box's values at its c1 edge
    // The curvature bounds over ENCLOSING_BOXES initial boxes side by side,
    // which decide most boxes of the block without bounds of their own.
    const std::int64_t block_width = ENCLOSING_BOXES * initial_width;
    std::int64_t wide_block = -1;
    bool wide_usable = false;
    BandCoverage::Curvature wide;
    for (std::int64_t start = c_lo; start <= c_hi; start += initial_width) {
      const std::int64_t block = (start - c_lo) / block_width;
      if (block != wide_block) {
        wide_block = block;
        const std::int64_t w0 = c_lo + block * block_width, w1 = std::min(w0 + block_width, c_hi);
        const std::int64_t a1 = second ? w0 + ta : w0, b1 = second ? w1 + tb : w1;
        const std::int64_t a2 = second ? w0 : w0 - tb, b2 = second ? w1 : w1 - ta;
        wide_usable = w1 - w0 > initial_width && 0 <= a1 && a1 <= b1 && b1 <= Q && 0 <= a2 && a2 <= b2 && b2 <= Q;
        if (wide_usable) wide = enclosing_curvature(a1, b1, a2, b2);
      }
      stack.clear();
      stack.push_back(Box{start, std::min(start + initial_width, c_hi), ta, tb, {carried[0], carried[1], -1.0, -1.0}});
      bool first_box = true;
      while (!stack.empty()) {
        Box box = stack.back();
        stack.pop_back();
        BandPoint corner;
        double term_c = 0.0, term_t = 0.0;
        const double lower = box_lower_bound(second, box.c0, box.c1, box.t0, box.t1, &corner, &term_c, &term_t,
                                             box.corner, wide_usable ? &wide : nullptr, need);
        if (first_box) {
          carried[0] = box.corner[2];
          carried[1] = box.corner[3];
          first_box = false;
        }
        ++*boxes;
        coverage_.forget_if_large();
        if (corner.value < level_ - LEVEL_TOLERANCE) {
          *found = corner;
          found->found = true;
          return false;
        }
        if (lower >= need) continue;
        const bool c_splits = box.c1 - box.c0 > 1, t_splits = box.t1 - box.t0 > 1;
        if (!c_splits && !t_splits) {
          *found = corner;
          found->found = true;
          return false;
        }
        // Halve the side whose share of the allowance is larger.
        const bool split_c = c_splits && (!t_splits || term_c >= term_t);
        const double* k = box.corner;
        if (split_c) {
          const std::int64_t mid = box.c0 + (box.c1 - box.c0) / 2;
          stack.push_back(Box{mid, box.c1, box.t0, box.t1, {-1.0, -1.0, k[2], k[3]}});
          stack.push_back(Box{box.c0, mid, box.t0, box.t1, {k[0], k[1], -1.0, -1.0}});
        } else {
          const std::int64_t mid = box.t0 + (box.t1 - box.t0) / 2;
          stack.push_back(Box{box.c0, box.c1, mid, box.t1, {-1.0, k[1], -1.0, k[3]}});
          stack.push_back(Box{box.c0, box.c1, box.t0, mid, {k[0], -1.0, k[2], -1.0}});
        }
      }
      if (start + initial_width >= c_hi) break;
    }
    return true;
  };

  BandPoint found;
  std::vector<std::pair<std::int64_t, std::int64_t>> slabs = {{b.t_lo, b.t_hi}};
  while (!slabs.empty()) {
    const std::int64_t ta = slabs.back().first, tb = slabs.back().second;
    slabs.pop_back();
    if (Q + 2 * ta >= tb) {
      if (!run_patch(false, 0, Q + ta, ta, tb, &found)) return found;
      if (!run_patch(true, Q + ta - tb, Q, ta, tb, &found)) return found;
      continue;
    }
    if (tb - ta <= 1) {
      const double corner = coverage_.at(0, Q);
      const double lower = corner - (coverage_.rounding_allowance() +
                                     static_cast<double>(coverage_.n1() + coverage_.n2()) * lattice_p(1));
      ++*boxes;
      if (corner < level_ - LEVEL_TOLERANCE || lower < need) {
        found.found = true;
        found.value = corner;
        found.i1 = 0;
        found.i2 = Q;
        return found;
      }
      continue;
    }
    const std::int64_t mid = ta + (tb - ta) / 2;
    slabs.push_back({ta, mid});
    slabs.push_back({mid, tb});
  }
  return found;
}

}  // namespace diffci
