/*
 * Builds the region of one grid delta and repeats until its probability holds the level over the
 * delta's whole band. Each round builds the region from the current constraint points and searches
 * the band for a low point, running the costlier certificate only when the search finds none. A
 * low point from either step joins the points with its partner, and the next round starts; the
 * loop ends when the certificate finds nothing, or with an exception at the cap on points. The
 * search leaves its line values in members, tied to the region's serial, so that the certificate
 * can reuse them as box corners.
 */
#include "region/certified.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <vector>

#include "region/construction.h"
#include "region/grid.h"
#include "region/line_samples.h"
#include "region/workspace.h"

namespace diffci {

namespace {

constexpr std::int64_t Q = LATTICE_SCALE;
// Local minima refined, the smallest step of the refinement (about 8e-6)
// and the evaluations one refinement may take.
constexpr int REFINED_MINIMA = 3;
constexpr std::int64_t SMALLEST_STEP = Q / 128000;
// Checked between rounds of up to four moves, so a refinement can end a few evaluations above it,
// at most at 403.
constexpr int REFINE_EVALUATIONS = 400;

// A local minimum on one of the three lines; spacing is the wider gap to its neighbours and sets
// the first step of the refinement.
struct Sample {
  double value;
  std::int64_t u;
  std::int64_t t;
  std::int64_t spacing;
  int order;
};

}  // namespace

Band band_of(int k) {
  // One grid step in lattice units. For k = 752 the band runs from -248 to -247 units, p1 - p2
  // from -0.248 to -0.247, with its middle at -0.2475.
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
  // With t <= 0, the limits 0 <= u <= Q + t keep both p1 = u and p2 = u - t within 0 to Q.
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
  // Ties the values to this region; searched_value refuses them once the serial differs.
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
      // The comparisons admit equality, so every inner point of a flat stretch counts as a
      // minimum, and an end of the line needs only its one neighbour.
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
    // std::sort is not stable, so order decides ties and keeps the choice of refined minima
    // reproducible.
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
        // Strictly lower only: the value falls with each move, so the search cannot circle on a
        // plateau, and the first of equal moves wins.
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
      // The three lines have different t, so a point missing from its own line is on none of the
      // others.
      if (at < 0) return false;
      *value = values_[line_start + static_cast<std::size_t>(at)];
      return true;
    }
    line_start += us.size();
  }
  return false;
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
      // Has to come before certify, since set_region above was told to leave these terms out.
      coverage_.add_curvature_terms();
      tally->boxes = 0;
      low = certify(band, INITIAL_BOX_WIDTH, &tally->boxes);
      if (!low.found) break;
    }
    // Points join in pairs, so room for both is checked first: with 10 points and a cap of 11 this
    // throws, leaving in *ws a region that is not certified.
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
    // The last argument is the partner's index: with 10 points so far, the new ones are 10 and 11
    // and name each other. Both have the same p1 - p2, so the partner lies in the band too.
    points.add(p1, p2, first + 1);
    points.add(1.0 - p2, 1.0 - p1, first);
    ++tally->rebuilds;
  }
  tally->extra_points = points.size() - grid_count;
}

}  // namespace diffci
