#include "region/band_coverage.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace diffci {

namespace {

// A generous bound of the kernel's relative error on one binomial
// probability (its logarithms of factorials and its powers are each within
// a few units in the last place).
constexpr double KERNEL_RELATIVE_ERROR = 1e-12;

}  // namespace

BandCoverage::BandCoverage(int n1, int n2)
    : n1_(n1),
      n2_(n2),
      rows1_(n1, n1 == n2 ? 2 : 1),
      own_rows2_(n1 == n2 ? nullptr : std::make_unique<BandRows>(n2)),
      rows2_(n1 == n2 ? &rows1_ : own_rows2_.get()) {
  // S(x1) is a difference of two running sums of at most n2 + 1 terms, each
  // within KERNEL_RELATIVE_ERROR of its value: its error is at most
  // 2 (n2 + 1) eps + 2 KERNEL_RELATIVE_ERROR. F adds n1 + 1 products of
  // probabilities with such S: at most (n1 + 2) eps more, plus the error of
  // each factor of the first arm. All values lie in [0, 1].
  const double eps = std::numeric_limits<double>::epsilon() / 2.0;
  // The rows of the first arm left out, each below ROW_TINY, take at most
  // (n1 + 1) ROW_TINY.
  allowance_ = 2.0 * ((2.0 * (n2 + 1.0) + n1 + 2.0) * eps + 3.0 * KERNEL_RELATIVE_ERROR) + (n1 + 1.0) * ROW_TINY;
  zeros_.assign(static_cast<std::size_t>(n1) + 1, 0.0);
}

void BandCoverage::set_region(const std::vector<double>& region, bool curvature, const int* row_lo,
                              const int* row_hi) {
  const int w = n2_ + 1;
  auto in = [&](int x1, int x2) { return region[static_cast<std::size_t>(x1) * w + x2] != 0.0 ? 1 : 0; };
  rows1_.next_round();
  if (rows2_ != &rows1_) rows2_->next_round();
  runs_.clear();
  first_run_.assign(n1_ + 2, 0);
  first_runs_.assign(n1_ + 1, FirstRun{0, 0});
  rows_with_more_runs_.clear();
  for (int x1 = 0; x1 <= n1_; ++x1) {
    first_run_[x1] = static_cast<int>(runs_.size());
    int x2 = row_lo != nullptr ? std::max(0, row_lo[x1]) : 0;
    const int last = row_hi != nullptr ? std::min(n2_, row_hi[x1]) : n2_;
    while (x2 <= last) {
      if (!in(x1, x2)) {
        ++x2;
        continue;
      }
      const int lo = x2;
      while (x2 <= last && in(x1, x2)) ++x2;
      runs_.push_back(Run{lo, x2 - 1});
    }
    const int first = first_run_[x1], count = static_cast<int>(runs_.size()) - first;
    if (count > 0) first_runs_[x1] = FirstRun{runs_[first].lo, runs_[first].hi + 1};
    if (count > 1) rows_with_more_runs_.push_back(x1);
  }
  first_run_[n1_ + 1] = static_cast<int>(runs_.size());
  // A row's later runs start after its first, so its first run alone says
  // whether the row has a run starting below t.
  last_live_.assign(n2_ + 2, -1);
  for (int x1 = 0; x1 <= n1_; ++x1)
    if (first_runs_[x1].end > first_runs_[x1].lo) last_live_[first_runs_[x1].lo + 1] = x1;
  for (int t = 1; t <= n2_ + 1; ++t) last_live_[t] = std::max(last_live_[t], last_live_[t - 1]);
  terms11_.clear();
  terms22_.clear();
  terms12_.clear();
  terms_made_ = false;
  region_ = &region;
  ++region_serial_;
  if (curvature) add_curvature_terms();
}

void BandCoverage::add_curvature_terms() {
  if (terms_made_) return;
  terms_made_ = true;
  const std::vector<double>& region = *region_;
  const int w = n2_ + 1;
  auto in = [&](int x1, int x2) { return region[static_cast<std::size_t>(x1) * w + x2] != 0.0 ? 1 : 0; };
  // A coefficient is > 0 only where a cell it adds is in the region: the
  // cells of some runs, moved back by the cell's offset. Each list is built
  // in the order of a scan over the whole lattice; the cells skipped give
  // no term.
  // The cells z = lo - back_a .. hi of the runs of row_a and
  // lo - back_b .. hi - back_b of those of row_b (none when row_b < 0), in
  // order, each once, within 0..top.
  auto scan = [&](int row_a, int back_a, int row_b, int back_b, int top, auto term) {
    spans_.clear();
    for (int r = first_run_[row_a]; r < first_run_[row_a + 1]; ++r)
      spans_.push_back({runs_[r].lo - back_a, runs_[r].hi});
    const std::size_t middle = spans_.size();
    if (row_b >= 0)
      for (int r = first_run_[row_b]; r < first_run_[row_b + 1]; ++r)
        spans_.push_back({runs_[r].lo - back_b, runs_[r].hi - back_b});
    std::inplace_merge(spans_.begin(), spans_.begin() + static_cast<std::ptrdiff_t>(middle), spans_.end());
    int next = 0;  // the first cell not yet scanned
    for (const std::pair<int, int>& span : spans_) {
      const int from = std::max(span.first, next), to = std::min(span.second, top);
      for (int z = from; z <= to; ++z) term(z);
      next = std::max(next, to + 1);
    }
  };
  // c11 adds I(y, x2) and I(y + 2, x2).
  for (int y = 0; y + 2 <= n1_; ++y)
    scan(y, 0, y + 2, 0, n2_, [&](int x2) {
      const int c = in(y, x2) - 2 * in(y + 1, x2) + in(y + 2, x2);
      if (c > 0) terms11_.push_back(Term{y, x2, static_cast<double>(c)});
    });
  // c22 adds I(x1, z) and I(x1, z + 2): z from lo - 2 to hi of each run.
  for (int x1 = 0; x1 <= n1_; ++x1)
    scan(x1, 2, -1, 0, n2_ - 2, [&](int z) {
      const int c = in(x1, z) - 2 * in(x1, z + 1) + in(x1, z + 2);
      if (c > 0) terms22_.push_back(Term{x1, z, static_cast<double>(c)});
    });
  // c12 adds I(y, z) and I(y + 1, z + 1).
  for (int y = 0; y + 1 <= n1_; ++y)
    scan(y, 0, y + 1, 1, n2_ - 1, [&](int z) {
      const int c = in(y + 1, z + 1) - in(y + 1, z) - in(y, z + 1) + in(y, z);
      if (c > 0) terms12_.push_back(Term{y, z, static_cast<double>(c)});
    });
}

double BandCoverage::at(std::int64_t i1, std::int64_t i2) {
  int lo = 0, hi = -1;
  const double* f1 = rows1_.row_with_span(i1, &lo, &hi);
  const double* cum = rows2_->cumulative(i2);
  double total = 0.0;
  for (int x1 = lo; x1 <= hi; ++x1) {
    double s = 0.0;
    for (int r = first_run_[x1]; r < first_run_[x1 + 1]; ++r) s = s + (cum[runs_[r].hi + 1] - cum[runs_[r].lo]);
    total = total + f1[x1] * s;
  }
  return total;
}

BandCoverage::Curvature BandCoverage::curvature_in_turn(std::int64_t a1, std::int64_t b1, std::int64_t a2,
                                                        std::int64_t b2) {
  Curvature k;
  auto sum = [&](const std::vector<Term>& terms, int drop1, int drop2) {
    if (terms.empty()) return 0.0;
    const double* lo1 = rows1_.row(drop1, a1);
    const double* hi1 = rows1_.row(drop1, b1);
    const double* lo2 = rows2_->row(drop2, a2);
    const double* hi2 = rows2_->row(drop2, b2);
    double s = 0.0;
    for (const Term& t : terms)
      s = s + t.c * (rows1_.sup(drop1, t.a, a1, b1, lo1, hi1) * rows2_->sup(drop2, t.b, a2, b2, lo2, hi2));
    return s;
  };
  if (n1_ >= 2) k.f11 = static_cast<double>(n1_) * (n1_ - 1.0) * sum(terms11_, 2, 0);
  if (n2_ >= 2) k.f22 = static_cast<double>(n2_) * (n2_ - 1.0) * sum(terms22_, 0, 2);
  if (n1_ >= 1 && n2_ >= 1) k.f12 = static_cast<double>(n1_) * n2_ * sum(terms12_, 1, 1);
  return k;
}

namespace {

// out[x] = BandRows::sup(drop, x, lo, hi, ...) for x = 0..m, m = n - drop:
// x * Q <= lo * m is x <= floor(lo * m / Q), and x * Q >= hi * m is
// x >= ceil(hi * m / Q) (all of them >= 0), so each entry is the same
// value, copied in three stretches.
void sup_row(BandRows* rows, int drop, std::int64_t lo, std::int64_t hi, double* out) {
  assert(0 <= lo && lo <= hi && hi <= LATTICE_SCALE);
  const std::int64_t m = rows->n() - drop;
  const double* at_lo = rows->row(drop, lo);
  const double* at_hi = rows->row(drop, hi);
  const double* mode = rows->modes(drop);
  const std::int64_t last_lo = std::min(lo * m / LATTICE_SCALE, m);
  const std::int64_t first_hi = std::max(last_lo + 1, (hi * m + LATTICE_SCALE - 1) / LATTICE_SCALE);
  std::copy(at_lo, at_lo + last_lo + 1, out);
  std::copy(mode + last_lo + 1, mode + std::min(first_hi, m + 1), out + last_lo + 1);
  if (first_hi <= m) std::copy(at_hi + first_hi, at_hi + m + 1, out + first_hi);
}

// One of the three sums of curvature(), the terms in list order; the sum
// goes to *out.
struct Chain {
  const BandCoverage::Term* t;
  int left;
  const double* sup1;
  const double* sup2;
  double s;
  double* out;
};

// Runs the chains side by side: each adds its own terms in its own order.
void run_chains(Chain* c, int count) {
  while (count > 0) {
    int steps = c[0].left;
    for (int k = 1; k < count; ++k) steps = std::min(steps, c[k].left);
    if (count == 3) {
      double s0 = c[0].s, s1 = c[1].s, s2 = c[2].s;
      for (int j = 0; j < steps; ++j) {
        s0 = s0 + c[0].t[j].c * (c[0].sup1[c[0].t[j].a] * c[0].sup2[c[0].t[j].b]);
        s1 = s1 + c[1].t[j].c * (c[1].sup1[c[1].t[j].a] * c[1].sup2[c[1].t[j].b]);
        s2 = s2 + c[2].t[j].c * (c[2].sup1[c[2].t[j].a] * c[2].sup2[c[2].t[j].b]);
      }
      c[0].s = s0;
      c[1].s = s1;
      c[2].s = s2;
    } else if (count == 2) {
      double s0 = c[0].s, s1 = c[1].s;
      for (int j = 0; j < steps; ++j) {
        s0 = s0 + c[0].t[j].c * (c[0].sup1[c[0].t[j].a] * c[0].sup2[c[0].t[j].b]);
        s1 = s1 + c[1].t[j].c * (c[1].sup1[c[1].t[j].a] * c[1].sup2[c[1].t[j].b]);
      }
      c[0].s = s0;
      c[1].s = s1;
    } else {
      double s0 = c[0].s;
      for (int j = 0; j < steps; ++j) s0 = s0 + c[0].t[j].c * (c[0].sup1[c[0].t[j].a] * c[0].sup2[c[0].t[j].b]);
      c[0].s = s0;
    }
    int kept = 0;
    for (int k = 0; k < count; ++k) {
      c[k].t += steps;
      c[k].left -= steps;
      if (c[k].left > 0) c[kept++] = c[k];
      else *c[k].out = c[k].s;
    }
    count = kept;
  }
}

}  // namespace

// The sums of curvature_in_turn, each with the same terms in the same
// order, run side by side.
BandCoverage::Curvature BandCoverage::curvature(std::int64_t a1, std::int64_t b1, std::int64_t a2,
                                                std::int64_t b2) {
  Chain chains[3];
  int count = 0;
  sup_buffer_.resize(3 * static_cast<std::size_t>(n1_ + n2_ + 2));
  auto add = [&](const std::vector<Term>& terms, int drop1, int drop2, double* s) {
    *s = 0.0;
    if (terms.empty()) return;
    double* sup1 = sup_buffer_.data() + count * (n1_ + n2_ + 2);
    double* sup2 = sup1 + (n1_ + 1);
    sup_row(&rows1_, drop1, a1, b1, sup1);
    sup_row(rows2_, drop2, a2, b2, sup2);
    chains[count++] = Chain{terms.data(), static_cast<int>(terms.size()), sup1, sup2, 0.0, s};
  };
  double s11, s22, s12;
  add(terms11_, 2, 0, &s11);
  add(terms22_, 0, 2, &s22);
  add(terms12_, 1, 1, &s12);
  run_chains(chains, count);
  Curvature k;
  if (n1_ >= 2) k.f11 = static_cast<double>(n1_) * (n1_ - 1.0) * s11;
  if (n2_ >= 2) k.f22 = static_cast<double>(n2_) * (n2_ - 1.0) * s22;
  if (n1_ >= 1 && n2_ >= 1) k.f12 = static_cast<double>(n1_) * n2_ * s12;
  return k;
}

}  // namespace diffci
