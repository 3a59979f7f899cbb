#include "region/band_coverage.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
// Where the system can choose at run time, the four sums' products are
// taken four at a time in one AVX2 register.
#define DIFFCI_QUADS 1
#define DIFFCI_CLONES __attribute__((target_clones("avx2", "default")))
#define DIFFCI_INLINE __attribute__((always_inline)) inline
#else
#define DIFFCI_CLONES
#define DIFFCI_INLINE inline
#endif

namespace diffci {

namespace {

// A generous bound of the kernel's relative error on one binomial
// probability (its logarithms of factorials and its powers are each within
// a few units in the last place).
constexpr double KERNEL_RELATIVE_ERROR = 1e-12;

// Batches of at least this many points keep their plan for the next call;
// the smaller ones are summed point by point.
constexpr int KEPT_ORDER_LEAST = 64;
// The sums of at_many gathered before they are run: enough to keep four
// running side by side, few enough that their S values stay in cache.
constexpr std::size_t DOT_BATCH = 64;
static_assert(KEPT_ORDER_LEAST <= DOT_BATCH, "a small batch's sums fit one gathering");
// The sums run side by side.
constexpr int LANES = 4;
// In batches of at least KEPT_ORDER_LEAST points, the rows of the group of
// points this many places ahead in the order are fetched into the cache
// while the sums before it are made: in large designs those rows no longer
// sit in the cache from the round before.
constexpr int FETCH_AHEAD = 4;
// Doubles to a cache line.
constexpr int LINE_DOUBLES = 8;

// t[k] = t[k] + f[k][j] * s[k][j] for j = 0..steps - 1, the four sums side
// by side. The products are independent of one another and of the sums;
// taken four at a time they are the same roundings, and each sum adds its
// own in order.
DIFFCI_INLINE void four_sums(int steps, const double* const* f, const double* const* s, double* t) {
  const double *f0 = f[0], *s0 = s[0], *f1 = f[1], *s1 = s[1];
  const double *f2 = f[2], *s2 = s[2], *f3 = f[3], *s3 = s[3];
  double t0 = t[0], t1 = t[1], t2 = t[2], t3 = t[3];
  int j = 0;
#ifdef DIFFCI_QUADS
  using Quad = double __attribute__((vector_size(32)));
  for (; j + 4 <= steps; j += 4) {
    Quad a, b, p0, p1, p2, p3;
    std::memcpy(&a, f0 + j, sizeof a);
    std::memcpy(&b, s0 + j, sizeof b);
    p0 = a * b;
    std::memcpy(&a, f1 + j, sizeof a);
    std::memcpy(&b, s1 + j, sizeof b);
    p1 = a * b;
    std::memcpy(&a, f2 + j, sizeof a);
    std::memcpy(&b, s2 + j, sizeof b);
    p2 = a * b;
    std::memcpy(&a, f3 + j, sizeof a);
    std::memcpy(&b, s3 + j, sizeof b);
    p3 = a * b;
    for (int k = 0; k < 4; ++k) {
      t0 = t0 + p0[k];
      t1 = t1 + p1[k];
      t2 = t2 + p2[k];
      t3 = t3 + p3[k];
    }
  }
#endif
  for (; j < steps; ++j) {
    t0 = t0 + f0[j] * s0[j];
    t1 = t1 + f1[j] * s1[j];
    t2 = t2 + f2[j] * s2[j];
    t3 = t3 + f3[j] * s3[j];
  }
  t[0] = t0;
  t[1] = t1;
  t[2] = t2;
  t[3] = t3;
}

// The sums dots[0 .. count - 1] of at_many, four side by side; a lane with
// no sum left runs over `zeros` (at least as long as any sum) to the end,
// its total unread.
DIFFCI_CLONES void run_sums(const BandCoverage::Dot* dots, int count, const double* sums, const double* zeros,
                            double* out) {
  const double* f[LANES];
  const double* s[LANES];
  int left[LANES], target[LANES];
  double total[LANES];
  int next = 0;
  auto load = [&](int k) {
    while (next < count) {
      const BandCoverage::Dot& d = dots[next++];
      if (d.count <= 0) {
        out[d.out] = 0.0;
        continue;
      }
      f[k] = d.f;
      s[k] = sums + d.s_at;
      left[k] = d.count;
      target[k] = d.out;
      total[k] = 0.0;
      return true;
    }
    f[k] = zeros;
    s[k] = zeros;
    left[k] = std::numeric_limits<int>::max();
    target[k] = -1;
    return false;
  };
  int running = 0;
  for (int k = 0; k < LANES; ++k) running += load(k) ? 1 : 0;
  while (running > 0) {
    int steps = left[0];
    for (int k = 1; k < LANES; ++k) steps = std::min(steps, left[k]);
    four_sums(steps, f, s, total);
    running = 0;
    for (int k = 0; k < LANES; ++k) {
      if (target[k] < 0) continue;
      if (left[k] > steps) {
        f[k] += steps;
        s[k] += steps;
        left[k] -= steps;
        ++running;
        continue;
      }
      out[target[k]] = total[k];
      running += load(k) ? 1 : 0;
    }
  }
}

void fetch_span(const double* row, int lo, int hi) {
  for (int x = lo; x <= hi; x += LINE_DOUBLES) __builtin_prefetch(row + x);
  if (lo <= hi) __builtin_prefetch(row + hi);
}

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

// at() starts S at 0.0 and adds the runs' differences in order. Each
// difference is +0 or more (the cumulative row never falls), and 0.0 + d is
// d, so the first run's difference alone is the same bits; an empty row
// reads cum[0] - cum[0] = +0, the 0.0 at() keeps. The rows with more runs
// then add theirs in order.
void BandCoverage::row_sums(const double* cum, int lo, int hi, double* s) const {
  const FirstRun* first = first_runs_.data() + lo;
  const int count = hi - lo + 1;
  // Four rows a step: each S is its own difference.
  int k = 0;
  for (; k + 3 < count; k += 4) {
    s[k] = cum[first[k].end] - cum[first[k].lo];
    s[k + 1] = cum[first[k + 1].end] - cum[first[k + 1].lo];
    s[k + 2] = cum[first[k + 2].end] - cum[first[k + 2].lo];
    s[k + 3] = cum[first[k + 3].end] - cum[first[k + 3].lo];
  }
  for (; k < count; ++k) s[k] = cum[first[k].end] - cum[first[k].lo];
  for (const int x1 : rows_with_more_runs_) {
    if (x1 < lo || x1 > hi) continue;
    double v = s[x1 - lo];
    for (int r = first_run_[x1] + 1; r < first_run_[x1 + 1]; ++r) v = v + (cum[runs_[r].hi + 1] - cum[runs_[r].lo]);
    s[x1 - lo] = v;
  }
}

// The points as (i2, index) in increasing order: the search hands in
// lines, each already in order of p2, so its runs of rising i2 are merged.
// The order depends on the i2 alone, and the search hands in the same
// points round after round: the order of the last large batch is kept, for
// a plan made again over rows that moved.
const std::vector<std::pair<std::int64_t, int>>& BandCoverage::order_by_p2(const std::int64_t* i2, int count) {
  if (ordered_i2_.size() == static_cast<std::size_t>(count) && std::equal(i2, i2 + count, ordered_i2_.begin()))
    return order_;
  ordered_i2_.assign(i2, i2 + count);
  order_.resize(count);
  run_starts_.clear();
  for (int j = 0; j < count; ++j) {
    order_[j] = {i2[j], j};
    if (j == 0 || i2[j] < i2[j - 1]) run_starts_.push_back(j);
  }
  run_starts_.push_back(count);
  while (run_starts_.size() > 2) {
    merged_.resize(count);
    std::size_t kept = 0;
    for (std::size_t r = 0; r + 1 < run_starts_.size(); r += 2) {
      const int a = run_starts_[r], b = run_starts_[r + 1];
      const int c = r + 2 < run_starts_.size() ? run_starts_[r + 2] : b;
      std::merge(order_.begin() + a, order_.begin() + b, order_.begin() + b, order_.begin() + c, merged_.begin() + a);
      run_starts_[kept++] = a;
    }
    run_starts_[kept++] = count;
    run_starts_.resize(kept);
    order_.swap(merged_);
  }
  return order_;
}

// The plan holds the points' order and rows; each is what the lookups of
// the straightforward batch would give, and the rows stay where they were
// while the layouts do not change.
bool BandCoverage::plan_holds(const Plan& plan, const std::int64_t* i1, const std::int64_t* i2, int count) const {
  return plan.i1.size() == static_cast<std::size_t>(count) && plan.layout1 == rows1_.layout() &&
         plan.layout2 == rows2_->layout() && std::equal(i1, i1 + count, plan.i1.begin()) &&
         std::equal(i2, i2 + count, plan.i2.begin());
}

// The rows are asked for in the order the points are evaluated: each
// point's row of p1, and the cumulative row of its p2 at the first point of
// the p2.
void BandCoverage::make_plan(const std::int64_t* i1, const std::int64_t* i2, int count, Plan* plan) {
  const std::vector<std::pair<std::int64_t, int>>& order = order_by_p2(i2, count);
  plan->groups.clear();
  plan->dots.clear();
  plan->places1.clear();
  plan->places2.clear();
  for (int g = 0; g < count;) {
    int h = g + 1;
    while (h < count && order[h].first == order[g].first) ++h;
    PlanGroup group{nullptr, order[g].first, 0, n1_ + 1, -1, 0};
    for (int j = g; j < h; ++j) {
      PlanDot d;
      d.f = rows1_.row_with_span(i1[order[j].second], &d.a, &d.b);
      d.out = order[j].second;
      d.fetch = false;
      if (j == g) group.cum = rows2_->cumulative_with_top(order[g].first, &group.top);
      group.lo = std::min(group.lo, d.a);
      group.hi = std::max(group.hi, d.b);
      plan->dots.push_back(d);
    }
    group.end_dot = static_cast<int>(plan->dots.size());
    plan->groups.push_back(group);
    g = h;
  }
  plan->i1.assign(i1, i1 + count);
  plan->i2.assign(i2, i2 + count);
  // A row of p1 on the regular lattice is fetched once, before the first
  // point that reads it; the others before each.
  if (p1_seen_.empty()) p1_seen_.assign(static_cast<std::size_t>(DIRECT_POINTS), 0);
  if (++p1_serial_ == 0) {
    std::fill(p1_seen_.begin(), p1_seen_.end(), 0);
    p1_serial_ = 1;
  }
  for (PlanDot& d : plan->dots) {
    const std::int64_t i = i1[d.out];
    d.fetch = true;
    if (i < 0 || i % DIRECT_STEP != 0 || i / DIRECT_STEP >= DIRECT_POINTS) continue;
    std::uint32_t& seen = p1_seen_[static_cast<std::size_t>(i / DIRECT_STEP)];
    if (seen == p1_serial_) {
      d.fetch = false;
      continue;
    }
    seen = p1_serial_;
    plan->places1.push_back(rows1_.lattice_place(0, i));
  }
  for (const PlanGroup& group : plan->groups) {
    const int place = rows2_->lattice_place(3, group.i2);
    if (place >= 0) plan->places2.push_back(place);
  }
  plan->layout1 = rows1_.layout();
  plan->layout2 = rows2_->layout();
}

void BandCoverage::mark_rows_used(const Plan& plan) {
  for (const int place : plan.places1) rows1_.mark_used(place);
  for (const int place : plan.places2) rows2_->mark_used(place);
}

// S(x1; p2) depends on p2 and the region alone, so the points of one p2
// share it; each point's sum over x1 then adds the same products in the
// same order as at(). A row whose S is +0 adds f * +0 = +0 to a sum of
// products of non-negative numbers, which changes no bit, so the rows at
// either end where S is +0 are left out: those after last_live_ at the
// cumulative row's top (whose runs lie where the row is flat) are not even
// summed. The sums are independent, and running four side by side changes
// none of their steps.
void BandCoverage::at_many(const std::int64_t* i1, const std::int64_t* i2, int count, double* out) {
  if (count < KEPT_ORDER_LEAST) {
    at_few(i1, i2, count, out);
    return;
  }
  if (plan_holds(large_plan_, i1, i2, count)) {
    mark_rows_used(large_plan_);
  } else {
    make_plan(i1, i2, count, &large_plan_);
  }
  run_plan(large_plan_, out);
}

// The same sums for a few points, each with its own S: the points of a
// small batch seldom share their p2.
void BandCoverage::at_few(const std::int64_t* i1, const std::int64_t* i2, int count, double* out) {
  assert(count <= static_cast<int>(DOT_BATCH));
  if (dots_.size() < DOT_BATCH) dots_.resize(DOT_BATCH);
  s_buffer_.resize(DOT_BATCH * (n1_ + 1));
  int s_used = 0;
  for (int j = 0; j < count; ++j) {
    int a = 0, b = -1, top = 0;
    const double* f = rows1_.row_with_span(i1[j], &a, &b);
    const double* cum = rows2_->cumulative_with_top(i2[j], &top);
    const int hi = std::min(b, last_live_[static_cast<std::size_t>(top)]);
    int nz_lo = a, nz_hi = hi;
    if (a <= hi) {
      double* sums = s_buffer_.data() + s_used;
      row_sums(cum, a, hi, sums);
      while (nz_lo <= nz_hi && sums[nz_lo - a] == 0.0) ++nz_lo;
      while (nz_hi >= nz_lo && sums[nz_hi - a] == 0.0) --nz_hi;
    }
    Dot& d = dots_[static_cast<std::size_t>(j)];
    d.f = f + nz_lo;
    d.s_at = s_used + (nz_lo - a);
    d.count = nz_hi - nz_lo + 1;
    d.out = j;
    if (a <= hi) s_used += hi - a + 1;
  }
  run_sums(dots_.data(), count, s_buffer_.data(), zeros_.data(), out);
}

void BandCoverage::run_plan(const Plan& plan, double* out) {
  s_buffer_.resize(DOT_BATCH * (n1_ + 1));
  int s_used = 0, dot_count = 0;
  const int groups = static_cast<int>(plan.groups.size());
  for (int g = 0; g < std::min(groups, FETCH_AHEAD); ++g) fetch_group(plan, g);
  int first_dot = 0;
  for (int g = 0; g < groups; ++g) {
    if (g + FETCH_AHEAD < groups) fetch_group(plan, g + FETCH_AHEAD);
    const PlanGroup& group = plan.groups[static_cast<std::size_t>(g)];
    const int lo = group.lo, hi = std::min(group.hi, last_live_[static_cast<std::size_t>(group.top)]);
    // The union of the spans fits the room left: each span lies within
    // 0..n1, and at most DOT_BATCH groups share the buffer.
    int nz_lo = lo, nz_hi = hi;
    if (lo <= hi) {
      double* sums = s_buffer_.data() + s_used;
      row_sums(group.cum, lo, hi, sums);
      while (nz_lo <= nz_hi && sums[nz_lo - lo] == 0.0) ++nz_lo;
      while (nz_hi >= nz_lo && sums[nz_hi - lo] == 0.0) --nz_hi;
    }
    if (dots_.size() < static_cast<std::size_t>(dot_count + group.end_dot - first_dot))
      dots_.resize(static_cast<std::size_t>(dot_count + group.end_dot - first_dot) + DOT_BATCH);
    // The fields written one by one: a whole Dot built apart and copied in
    // would be read back before its parts are stored.
    for (int k = first_dot; k < group.end_dot; ++k) {
      const PlanDot& p = plan.dots[static_cast<std::size_t>(k)];
      const int a = std::max(p.a, nz_lo), b = std::min(p.b, nz_hi);
      Dot& d = dots_[static_cast<std::size_t>(dot_count++)];
      d.f = p.f + a;
      d.s_at = s_used + (a - lo);
      d.count = b - a + 1;
      d.out = p.out;
    }
    first_dot = group.end_dot;
    if (lo <= hi) s_used += hi - lo + 1;
    if (dot_count >= static_cast<int>(DOT_BATCH)) {
      run_sums(dots_.data(), dot_count, s_buffer_.data(), zeros_.data(), out);
      dot_count = 0;
      s_used = 0;
    }
  }
  run_sums(dots_.data(), dot_count, s_buffer_.data(), zeros_.data(), out);
}

// Only the cache is touched. The cumulative row is asked for whole where
// it has fewer lines than the first runs of the span have ends, else at
// those ends.
void BandCoverage::fetch_group(const Plan& plan, int g) const {
  const PlanGroup& group = plan.groups[static_cast<std::size_t>(g)];
  const int first = g == 0 ? 0 : plan.groups[static_cast<std::size_t>(g) - 1].end_dot;
  for (int k = first; k < group.end_dot; ++k) {
    const PlanDot& p = plan.dots[static_cast<std::size_t>(k)];
    if (p.fetch) fetch_span(p.f, p.a, p.b);
  }
  if ((n2_ + 2) / LINE_DOUBLES <= 2 * (group.hi - group.lo + 1)) {
    fetch_span(group.cum, 0, n2_ + 1);
    return;
  }
  for (int x1 = group.lo; x1 <= group.hi; ++x1) {
    __builtin_prefetch(group.cum + first_runs_[x1].lo);
    __builtin_prefetch(group.cum + first_runs_[x1].end);
  }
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
