// BandCoverage's batches: the region's probability at many points at once
// (at_many), bit for bit as at() gives it point by point.
#include "region/band_coverage.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
// Where the system can choose at run time, the sums' products are taken
// four at a time in one AVX2 register, and added in two registers of four
// sums.
#define DIFFCI_QUADS 1
#define DIFFCI_CLONES __attribute__((target_clones("avx2", "default")))
#define DIFFCI_INLINE __attribute__((always_inline)) inline
#else
#define DIFFCI_CLONES
#define DIFFCI_INLINE inline
#endif

namespace diffci {

namespace {

// Batches of at least this many points keep their plan for the next call;
// the smaller ones are summed point by point.
constexpr int KEPT_ORDER_LEAST = 32;
// The sums of at_many gathered before they are run: enough to keep the lanes
// running side by side, few enough that their S values and the rows of
// their points, fetched a few groups ahead, are still in the first-level
// cache when summed (with 64, a simulated run of 50 x 50 missed it 8 %
// more often; with 16 the lanes idle longer at each batch's end).
constexpr std::size_t DOT_BATCH = 32;
static_assert(KEPT_ORDER_LEAST <= DOT_BATCH, "a small batch's sums fit one gathering");
// The sums run side by side.
constexpr int LANES = 8;
// In batches of at least KEPT_ORDER_LEAST points, the rows of the group of
// points this many places ahead in the order are fetched into the cache
// while the sums before it are made: in large designs those rows no longer
// sit in the cache from the round before.
constexpr int FETCH_AHEAD = 4;
// Doubles to a cache line.
constexpr int LINE_DOUBLES = 8;

// t[k] = t[k] + f[k][j] * s[k][j] for j = 0..4 quads - 1, k = 0..LANES - 1:
// the sums side by side. The products are independent of one another and
// of the sums; taken four at a time they are the same roundings. Turned so
// that one register holds step j of four sums, each element of a register
// sum adds its own sum's products in order: the same additions as one sum
// at a time, with two chains of additions running at once.
DIFFCI_INLINE void lane_quads(int quads, const double* const* f, const double* const* s, double* t) {
#ifdef DIFFCI_QUADS
  using Quad = double __attribute__((vector_size(32)));
  using Mask = long long __attribute__((vector_size(32)));
  Quad acc[2];
  std::memcpy(&acc[0], t, sizeof acc[0]);
  std::memcpy(&acc[1], t + 4, sizeof acc[1]);
  for (int j = 0; j < 4 * quads; j += 4) {
    for (int h = 0; h < 2; ++h) {
      Quad p[4];
      for (int k = 0; k < 4; ++k) {
        Quad a, b;
        std::memcpy(&a, f[4 * h + k] + j, sizeof a);
        std::memcpy(&b, s[4 * h + k] + j, sizeof b);
        p[k] = a * b;
      }
      const Quad u0 = __builtin_shuffle(p[0], p[1], Mask{0, 4, 2, 6});
      const Quad u1 = __builtin_shuffle(p[0], p[1], Mask{1, 5, 3, 7});
      const Quad u2 = __builtin_shuffle(p[2], p[3], Mask{0, 4, 2, 6});
      const Quad u3 = __builtin_shuffle(p[2], p[3], Mask{1, 5, 3, 7});
      acc[h] = acc[h] + __builtin_shuffle(u0, u2, Mask{0, 1, 4, 5});
      acc[h] = acc[h] + __builtin_shuffle(u1, u3, Mask{0, 1, 4, 5});
      acc[h] = acc[h] + __builtin_shuffle(u0, u2, Mask{2, 3, 6, 7});
      acc[h] = acc[h] + __builtin_shuffle(u1, u3, Mask{2, 3, 6, 7});
    }
  }
  std::memcpy(t, &acc[0], sizeof acc[0]);
  std::memcpy(t + 4, &acc[1], sizeof acc[1]);
#else
  for (int j = 0; j < 4 * quads; ++j)
    for (int k = 0; k < LANES; ++k) t[k] = t[k] + f[k][j] * s[k][j];
#endif
}

// The sums dots[0 .. count - 1] of at_many, LANES side by side, four steps
// at a time while every lane has four left; a lane with fewer adds its last
// steps alone, in order, and takes the next sum. A lane with no sum left
// runs over `zeros` (at least as long as any sum) to the end, its total
// unread.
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
    int quads = left[0] / 4;
    for (int k = 1; k < LANES; ++k) quads = std::min(quads, left[k] / 4);
    if (quads > 0) {
      lane_quads(quads, f, s, total);
      for (int k = 0; k < LANES; ++k) {
        f[k] += 4 * quads;
        s[k] += 4 * quads;
        left[k] -= 4 * quads;
      }
    }
    running = 0;
    for (int k = 0; k < LANES; ++k) {
      if (target[k] < 0) continue;
      if (left[k] >= 4) {
        ++running;
        continue;
      }
      double t = total[k];
      for (int j = 0; j < left[k]; ++j) t = t + f[k][j] * s[k][j];
      out[target[k]] = t;
      running += load(k) ? 1 : 0;
    }
  }
}

void fetch_span(const double* row, int lo, int hi) {
  for (int x = lo; x <= hi; x += LINE_DOUBLES) __builtin_prefetch(row + x);
  if (lo <= hi) __builtin_prefetch(row + hi);
}

}  // namespace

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
const std::vector<std::pair<std::int64_t, int>>& BandCoverage::order_by_p2(const std::int64_t* i2, int count,
                                                                          const std::vector<std::int64_t>& last_i2) {
  if (last_i2.size() == static_cast<std::size_t>(count) && std::equal(i2, i2 + count, last_i2.begin())) return order_;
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
  const std::vector<std::pair<std::int64_t, int>>& order = order_by_p2(i2, count, plan->i2);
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
// summed. The sums are independent, and running them side by side changes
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

}  // namespace diffci
