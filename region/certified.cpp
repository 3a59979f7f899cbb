#include "region/certified.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <vector>

#include "region/construction.h"
#include "region/grid.h"
#include "region/workspace.h"

namespace diffci {

namespace {

constexpr std::int64_t Q = LATTICE_SCALE;
// The search samples each line of the band every thousandth of p1, and 16
// times as densely within 0.02 of either end of the line, where one of the
// probabilities is near 0 or 1 and the binomial rows change fastest.
constexpr std::int64_t SAMPLE_STEP = Q / 1000;
constexpr std::int64_t FINE_STEP = Q / 16000;
constexpr std::int64_t END_ZONE = Q / 50;
// Local minima refined, the smallest step of the refinement (about 8e-6)
// and the evaluations one refinement may take.
constexpr int REFINED_MINIMA = 3;
constexpr std::int64_t SMALLEST_STEP = Q / 128000;
constexpr int REFINE_EVALUATIONS = 400;
// The bounds of the second derivatives are taken larger by this factor,
// for the kernel's rounding of the probabilities they are made of.
constexpr double CURVATURE_MARGIN = 1.0 + 1e-6;
// The certificate bounds the curvature over this many initial boxes side
// by side first; those bounds, taken larger by ENCLOSING_MARGIN (far more
// than the kernel's error on the rows and the rounding of the sums), hold
// over each box of the block.
constexpr std::int64_t ENCLOSING_BOXES = 4;
constexpr double ENCLOSING_MARGIN = 1.0 + 1e-8;

struct Sample {
  double value;
  std::int64_t u;
  std::int64_t t;
  std::int64_t spacing;
  int order;
};

// The points u = 0 .. end of one line as two rising runs: the fine steps
// near u = 0 with the coarse ones (which start above END_ZONE), then the fine
// steps of the far end with `end` after them. Returns where the second run
// starts; the two overlap only on short lines. A line of no length is the
// one point 0, a single run.
std::ptrdiff_t line_runs(std::int64_t end, std::vector<std::int64_t>* us) {
  us->clear();
  if (end <= 0) {
    us->push_back(0);
    return 1;
  }
  for (std::int64_t u = 0; u <= std::min(END_ZONE, end); u += FINE_STEP) us->push_back(u);
  for (std::int64_t u = END_ZONE + SAMPLE_STEP; u < end - END_ZONE; u += SAMPLE_STEP) us->push_back(u);
  const std::ptrdiff_t far_end = static_cast<std::ptrdiff_t>(us->size());
  for (std::int64_t u = std::max<std::int64_t>(0, end - END_ZONE); u <= end; u += FINE_STEP) us->push_back(u);
  us->push_back(end);
  return far_end;
}

}  // namespace

// The points u = 0 .. end of one line: fine steps near both ends, the
// coarse ones between, in increasing order, each once. Merged, the two
// rising runs are the order a sort gives.
std::vector<std::int64_t> line_samples(std::int64_t end) {
  std::vector<std::int64_t> us;
  const std::ptrdiff_t far_end = line_runs(end, &us);
  std::inplace_merge(us.begin(), us.begin() + far_end, us.end());
  us.erase(std::unique(us.begin(), us.end()), us.end());
  return us;
}

std::vector<std::int64_t> line_samples_by_sort(std::int64_t end) {
  std::vector<std::int64_t> us;
  line_runs(end, &us);
  std::sort(us.begin(), us.end());
  us.erase(std::unique(us.begin(), us.end()), us.end());
  return us;
}

std::ptrdiff_t line_sample_place_by_search(const std::vector<std::int64_t>& us, std::int64_t u) {
  const auto at = std::lower_bound(us.begin(), us.end(), u);
  return at == us.end() || *at != u ? -1 : at - us.begin();
}

// On a line longer than 2 END_ZONE the runs of line_runs do not meet: the
// fine steps 0 .. END_ZONE, the coarse ones END_ZONE + k SAMPLE_STEP (k >= 1)
// below end - END_ZONE, and the fine steps from end - END_ZONE (a multiple
// of FINE_STEP, as every line's end is) to end, the last point. Any other u
// is not on the line. Shorter lines are searched.
std::ptrdiff_t line_sample_place(const std::vector<std::int64_t>& us, std::int64_t end, std::int64_t u) {
  if (end <= 2 * END_ZONE || end % FINE_STEP != 0) return line_sample_place_by_search(us, u);
  if (u < 0 || u > end) return -1;
  const std::int64_t far_start = end - END_ZONE;
  std::ptrdiff_t place;
  if (u <= END_ZONE) {
    if (u % FINE_STEP != 0) return -1;
    place = static_cast<std::ptrdiff_t>(u / FINE_STEP);
  } else if (u < far_start) {
    if ((u - END_ZONE) % SAMPLE_STEP != 0) return -1;
    place = static_cast<std::ptrdiff_t>(END_ZONE / FINE_STEP + (u - END_ZONE) / SAMPLE_STEP);
  } else {
    if ((u - far_start) % FINE_STEP != 0) return -1;
    place = static_cast<std::ptrdiff_t>(us.size()) - 1 - static_cast<std::ptrdiff_t>((end - u) / FINE_STEP);
  }
  assert(place >= 0 && place < static_cast<std::ptrdiff_t>(us.size()) && us[static_cast<std::size_t>(place)] == u);
  return place;
}

Band band_of(int k) {
  const std::int64_t unit = Q / 1000;
  Band b;
  b.t_lo = (static_cast<std::int64_t>(k) - 1000) * unit;
  b.t_hi = b.t_lo + unit;
  b.t_mid = b.t_lo + unit / 2;
  return b;
}

CertifiedBuilder::CertifiedBuilder(int n1, int n2, double level, int max_points)
    : level_(level), max_points_(max_points), coverage_(n1, n2) {
  assert(max_points <= MAX_POINT_COUNT);
}

BandPoint CertifiedBuilder::search(const Band& b) {
  coverage_.forget_if_large();
  auto valid = [&](std::int64_t u, std::int64_t t) { return t >= b.t_lo && t <= b.t_hi && u >= 0 && u <= Q + t; };

  // The values of all three lines at once: each depends on its point alone.
  // The lines' points depend on the band alone, and every round of a delta
  // searches the same band.
  const std::int64_t ts[3] = {b.t_lo, b.t_mid, b.t_hi};
  if (!lines_made_ || lines_band_.t_lo != b.t_lo || lines_band_.t_mid != b.t_mid || lines_band_.t_hi != b.t_hi) {
    p1s_.clear();
    p2s_.clear();
    for (int l = 0; l < 3; ++l) {
      lines_[l] = line_samples(Q + ts[l]);
      for (const std::int64_t u : lines_[l]) {
        p1s_.push_back(u);
        p2s_.push_back(u - ts[l]);
      }
    }
    lines_band_ = b;
    lines_made_ = true;
  }
  const std::vector<std::int64_t>* lines = lines_;
  values_.resize(p1s_.size());
  coverage_.at_many(p1s_.data(), p2s_.data(), static_cast<int>(p1s_.size()), values_.data());
  values_serial_ = coverage_.region_serial();
  const std::vector<double>& values = values_;

  std::vector<Sample> minima;
  int order = 0;
  std::size_t line_start = 0;
  for (int l = 0; l < 3; ++l) {
    const std::int64_t t = ts[l];
    const std::vector<std::int64_t>& us = lines[l];
    const double* v = values.data() + line_start;
    line_start += us.size();
    for (std::size_t i = 0; i < us.size(); ++i) {
      const bool left = i == 0 || v[i] <= v[i - 1];
      const bool right = i + 1 == us.size() || v[i] <= v[i + 1];
      if (!(left && right)) continue;
      std::int64_t spacing = 0;
      if (i > 0) spacing = std::max(spacing, us[i] - us[i - 1]);
      if (i + 1 < us.size()) spacing = std::max(spacing, us[i + 1] - us[i]);
      minima.push_back(Sample{v[i], us[i], t, spacing, order++});
    }
  }
  // The lowest first; equal values in the order met.
  std::sort(minima.begin(), minima.end(), [](const Sample& a, const Sample& c) {
    return a.value < c.value || (a.value == c.value && a.order < c.order);
  });
  if (minima.size() > REFINED_MINIMA) minima.resize(REFINED_MINIMA);

  BandPoint best;
  best.value = 2.0;
  for (const Sample& m : minima) {
    std::int64_t u = m.u, t = m.t;
    double low = m.value;
    std::int64_t step = std::max<std::int64_t>(m.spacing / 2, SMALLEST_STEP);
    int evaluations = 0;
    // A pattern search: the best of four moves that lowers the value, else
    // half the step.
    while (step >= SMALLEST_STEP && evaluations < REFINE_EVALUATIONS) {
      const std::int64_t moves[4][2] = {{step, 0}, {-step, 0}, {0, step}, {0, -step}};
      std::int64_t move_p1[4], move_p2[4];
      int move_of[4], valid_moves = 0;
      for (int d = 0; d < 4; ++d) {
        const std::int64_t nu = u + moves[d][0], nt = t + moves[d][1];
        if (!valid(nu, nt)) continue;
        move_p1[valid_moves] = nu;
        move_p2[valid_moves] = nu - nt;
        move_of[valid_moves++] = d;
      }
      double move_value[4];
      coverage_.at_many(move_p1, move_p2, valid_moves, move_value);
      int chosen = -1;
      double chosen_value = low;
      for (int j = 0; j < valid_moves; ++j) {
        const double w = move_value[j];
        ++evaluations;
        if (w < chosen_value) {
          chosen = move_of[j];
          chosen_value = w;
        }
      }
      if (chosen < 0) {
        step /= 2;
        continue;
      }
      u += moves[chosen][0];
      t += moves[chosen][1];
      low = chosen_value;
    }
    if (low < best.value) {
      best.value = low;
      best.i1 = u;
      best.i2 = u - t;
    }
  }
  best.found = best.value < level_ - LEVEL_TOLERANCE;
  return best;
}

bool CertifiedBuilder::searched_value(std::int64_t i1, std::int64_t i2, double* value) const {
  if (!lines_made_ || values_serial_ != coverage_.region_serial()) return false;
  const std::int64_t ts[3] = {lines_band_.t_lo, lines_band_.t_mid, lines_band_.t_hi};
  std::size_t line_start = 0;
  for (int l = 0; l < 3; ++l) {
    const std::vector<std::int64_t>& us = lines_[l];
    if (i1 - i2 == ts[l]) {
      const std::ptrdiff_t at = line_sample_place(us, Q + ts[l], i1);
      if (at < 0) return false;
      *value = values_[line_start + static_cast<std::size_t>(at)];
      return true;
    }
    line_start += us.size();
  }
  return false;
}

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

void CertifiedBuilder::build(DeltaWorkspace* ws, int k, CertifiedTally* tally) {
  const DeltaGrid grid = make_delta_grid(3);
  const double delta = delta_value(grid, k);
  ConstraintPoints points = grid_points(delta, nuisance_count_for(grid, k));
  const int grid_count = points.size();
  const Band band = band_of(k);
  *tally = CertifiedTally{};
  for (;;) {
    build_region(ws, points);
    // The search reads probabilities alone; the certificate's curvature
    // terms are made only for the round that reaches it.
    coverage_.set_region(ws->region, false, ws->row_lo.data(), ws->row_hi.data());
    BandPoint low = search(band);
    if (!low.found) {
      coverage_.add_curvature_terms();
      tally->boxes = 0;
      low = certify(band, INITIAL_BOX_WIDTH, &tally->boxes);
      if (!low.found) break;
    }
    if (points.size() + 2 > max_points_) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "the certified region of delta %.4f needs more than %d constraint points (lowest probability "
                    "%.9f at p1 = %.9f, p2 = %.9f)",
                    delta, max_points_, low.value, lattice_p(low.i1), lattice_p(low.i2));
      throw CertificationError(text);
    }
    const double p1 = lattice_p(low.i1), p2 = lattice_p(low.i2);
    const int first = points.size();
    points.add(p1, p2, first + 1);
    points.add(1.0 - p2, 1.0 - p1, first);
    ++tally->rebuilds;
  }
  tally->extra_points = points.size() - grid_count;
}

}  // namespace diffci
