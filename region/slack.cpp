#include "region/slack.h"

#include <climits>
#include <cmath>

#include "region/grid.h"

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
// Four lanes in GCC's vector types: where the system can choose at run
// time, the AVX2 clones take them in one register, the others in two.
#define DIFFCI_QUADS 1
#define DIFFCI_CLONES __attribute__((target_clones("avx2", "default")))
#define DIFFCI_INLINE __attribute__((always_inline)) inline
#include <cstring>
#elif defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define DIFFCI_SSE2 1
#endif
#ifndef DIFFCI_CLONES
#define DIFFCI_CLONES
#define DIFFCI_INLINE inline
#endif

namespace diffci {

Slack smallest_slacks_in_turn(const double* coverage, const double* f1, const double* f2, int points, int except) {
  double low = 1.0, low_others = HUGE_VAL;
  int at = -1, at_others = -1;
  for (int j = 0; j < points; ++j) {
    const double v = coverage[j] - f1[j] * f2[j];
    at = v < low ? j : at;
    low = v < low ? v : low;
    const bool other = j != except && v < low_others;
    at_others = other ? j : at_others;
    low_others = other ? v : low_others;
  }
  return Slack{low, at, low_others < 1.0 ? low_others : 1.0, at_others};
}

namespace {

#ifdef DIFFCI_QUADS
using Quad = double __attribute__((vector_size(32)));
// Quads are only ever copied from and to memory here, never passed by
// value, so no call depends on the vector registers the clone has.
#define DIFFCI_LOAD_QUAD(q, p) std::memcpy(&(q), (p), sizeof(Quad))
#endif

// The smallest of v[0 .. n - 1], NaNs passed over; HUGE_VAL when none is
// smaller. Taken in lanes: apart from the sign of a zero, a minimum does not
// depend on the order in which it is taken.
DIFFCI_INLINE double lane_minimum(const double* v, int n) {
  int j = 0;
#if defined(DIFFCI_QUADS)
  // Lane by lane x < m ? x : m, as the scalar test below.
  Quad m = {HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL};
  for (; j + 4 <= n; j += 4) {
    Quad x;
    DIFFCI_LOAD_QUAD(x, v + j);
    m = x < m ? x : m;
  }
  double low = m[0];
  for (int k = 1; k < 4; ++k) low = m[k] < low ? m[k] : low;
#elif defined(DIFFCI_SSE2)
  // minpd(x, m) is x < m ? x : m, lane by lane, as the scalar test below.
  __m128d m = _mm_set1_pd(HUGE_VAL);
  for (; j + 2 <= n; j += 2) m = _mm_min_pd(_mm_loadu_pd(v + j), m);
  double lanes[2];
  _mm_storeu_pd(lanes, m);
  double low = lanes[0] < lanes[1] ? lanes[0] : lanes[1];
#else
  double low = HUGE_VAL;
#endif
  for (; j < n; ++j) low = v[j] < low ? v[j] : low;
  return low;
}

#ifdef DIFFCI_QUADS
using Points = long long __attribute__((vector_size(32)));

// The smallest of the lanes m, and the least of the points `where` of the
// lanes that have it (-1 when no lane is below HUGE_VAL).
// A lane holds a value below HUGE_VAL only with the point it came from, so
// the lanes equal to a smallest below HUGE_VAL all carry points, and the
// least of those is the first. Both are taken across the lanes in two
// steps (no lane holds a NaN; the sign of a zero smallest is left to the
// callers, which take that case in turn).
DIFFCI_INLINE double lanes_minimum(const Quad& m, const Points& where, int* first) {
  const Points halves = {2, 3, 0, 1}, pairs = {1, 0, 3, 2};
  const Quad m1 = __builtin_shuffle(m, halves);
  const Quad t = m1 < m ? m1 : m;
  const Quad t1 = __builtin_shuffle(t, pairs);
  const Quad low = t1 < t ? t1 : t;
  const Points none = {LLONG_MAX, LLONG_MAX, LLONG_MAX, LLONG_MAX};
  const Points at = m == low ? where : none;
  const Points a1 = __builtin_shuffle(at, halves);
  const Points a = a1 < at ? a1 : at;
  const Points b1 = __builtin_shuffle(a, pairs);
  const Points b = b1 < a ? b1 : a;
  *first = low[0] < HUGE_VAL ? static_cast<int>(b[0]) : -1;
  return low[0];
}

// The smallest of each lane and, replacing only on a smaller value, the
// first of the lane's points that has it, taken quad by quad in order.
struct LaneFirsts {
  Quad m = {HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL};
  Points where = {-1, -1, -1, -1};
  DIFFCI_INLINE void take(const Quad& x, const Points& here) {
    const auto smaller = x < m;
    m = smaller ? x : m;
    where = smaller ? here : where;
  }
  DIFFCI_INLINE double finish(int* first) const { return lanes_minimum(m, where, first); }
};
#endif

// The smallest of v[0 .. n - 1] as lane_minimum takes it, with in *first
// the first point that has it (-1 for none), as form_slacks finds it.
DIFFCI_INLINE double lane_minimum_at(const double* v, int n, int* first) {
  int j = 0;
  double low = HUGE_VAL;
  int at = -1;
#if defined(DIFFCI_QUADS)
  LaneFirsts lanes;
  Points here = {0, 1, 2, 3};
  const Points step = {4, 4, 4, 4};
  for (; j + 4 <= n; j += 4) {
    Quad x;
    DIFFCI_LOAD_QUAD(x, v + j);
    lanes.take(x, here);
    here += step;
  }
  low = lanes.finish(&at);
#endif
  for (; j < n; ++j) {
    if (v[j] < low) {
      low = v[j];
      at = j;
    }
  }
  *first = at;
  return low;
}

// Every slack coverage[j] - f1[j] * f2[j], formed as in turn (a product
// rounded, then a difference rounded, lane by lane) into v; returns their
// smallest, NaNs passed over (HUGE_VAL when none is smaller), with in
// *first the first point that has it (-1 for none). Each lane keeps its
// smallest and, replacing only on a smaller value, the first of its points
// that has it; the first point of the smallest is the least of those of the
// lanes that have it, the points after the lanes coming last.
DIFFCI_INLINE double form_slacks(const double* coverage, const double* f1, const double* f2, int points, double* v,
                                 int* first) {
  int j = 0;
  double low = HUGE_VAL;
  int at = -1;
#if defined(DIFFCI_QUADS)
  LaneFirsts lanes;
  Points here = {0, 1, 2, 3};
  const Points step = {4, 4, 4, 4};
  for (; j + 4 <= points; j += 4) {
    Quad a, b, c;
    DIFFCI_LOAD_QUAD(a, f1 + j);
    DIFFCI_LOAD_QUAD(b, f2 + j);
    DIFFCI_LOAD_QUAD(c, coverage + j);
    const Quad x = c - a * b;
    std::memcpy(v + j, &x, sizeof x);
    lanes.take(x, here);
    here += step;
  }
  low = lanes.finish(&at);
#endif
  for (; j < points; ++j) {
    const double x = coverage[j] - f1[j] * f2[j];
    v[j] = x;
    if (x < low) {
      low = x;
      at = j;
    }
  }
  *first = at;
  return low;
}

// As form_slacks, and alongside the same over every point but `except`
// (which lies in 0 .. points - 1) into *others and *first_other: each lane
// of those keeps the same values with HUGE_VAL at `except`, so it holds
// what lane_minimum_at finds in v with v[except] set to HUGE_VAL.
DIFFCI_INLINE double form_slacks_two(const double* coverage, const double* f1, const double* f2, int points,
                                     int except, int* first, double* others, int* first_other) {
  int j = 0;
  double low = HUGE_VAL, low_o = HUGE_VAL;
  int at = -1, at_o = -1;
#if defined(DIFFCI_QUADS)
  LaneFirsts lanes, lanes_o;
  const Quad huge = {HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL};
  Points here = {0, 1, 2, 3};
  const Points step = {4, 4, 4, 4};
  const Points left_out = {except, except, except, except};
  for (; j + 4 <= points; j += 4) {
    Quad a, b, c;
    DIFFCI_LOAD_QUAD(a, f1 + j);
    DIFFCI_LOAD_QUAD(b, f2 + j);
    DIFFCI_LOAD_QUAD(c, coverage + j);
    const Quad x = c - a * b;
    lanes.take(x, here);
    const Quad xo = here == left_out ? huge : x;
    lanes_o.take(xo, here);
    here += step;
  }
  low = lanes.finish(&at);
  low_o = lanes_o.finish(&at_o);
#endif
  for (; j < points; ++j) {
    const double x = coverage[j] - f1[j] * f2[j];
    if (x < low) {
      low = x;
      at = j;
    }
    if (j != except && x < low_o) {
      low_o = x;
      at_o = j;
    }
  }
  *first = at;
  *others = low_o;
  *first_other = at_o;
  return low;
}

// The Slack of the minima over every point (all, first at `first`) and
// over every point but the one left out (others, first at first_other).
DIFFCI_INLINE Slack slack_of_minima(double all, int first, double others, int first_other) {
  Slack s;
  s.min_slack = all < 1.0 ? all : 1.0;
  s.critical_index = all < 1.0 ? first : -1;
  s.second_slack = others < 1.0 ? others : 1.0;
  s.second_index = others < HUGE_VAL ? first_other : -1;
  return s;
}

// The minima of the slacks v, formed by form_slacks with their smallest
// `all` first at point `first`. Where that point is not the one left out,
// the smallest over the others is the same and first there too; otherwise
// it is taken side by side and its point looked up afterwards. A zero
// minimum could carry either sign depending on the order, so that case is
// taken in turn.
DIFFCI_INLINE Slack smallest_of(double* v, double all, int first, const double* coverage, const double* f1,
                                const double* f2, int points, int except) {
  const bool skips = except >= 0 && except < points;
  double others = all;
  int first_other = first;
  if (skips && first == except) {
    const double kept = v[except];
    v[except] = HUGE_VAL;
    others = lane_minimum_at(v, points, &first_other);
    v[except] = kept;
  }
  if (all == 0.0 || others == 0.0) return smallest_slacks_in_turn(coverage, f1, f2, points, except);
  return slack_of_minima(all, first, others, first_other);
}

}  // namespace

// Positive sums have no sign of zero to lose, so their minimum does not
// depend on the order in which it is taken; the first point that has it is
// the one the running minimum keeps.
DIFFCI_CLONES double lowest_sum(const double* coverage, int points, int* index) {
  int first = -1;
  const double low = lane_minimum_at(coverage, points, &first);
  if (!(low < 1.0)) {
    *index = -1;
    return 1.0;
  }
  *index = first;
  return low;
}

// Lane by lane the same operations as in turn. The sums are stored as wide
// as the slacks read them back: a load of four that spans two narrower
// stores still on their way to the cache cannot take them from the store
// queue, and waits.
DIFFCI_CLONES void subtract_cell(double* coverage, const double* f1, const double* f2, int points) {
  int j = 0;
#if defined(DIFFCI_QUADS)
  for (; j + 4 <= points; j += 4) {
    Quad a, b, c;
    DIFFCI_LOAD_QUAD(a, f1 + j);
    DIFFCI_LOAD_QUAD(b, f2 + j);
    DIFFCI_LOAD_QUAD(c, coverage + j);
    const Quad x = c - a * b;
    std::memcpy(coverage + j, &x, sizeof x);
  }
#endif
  for (; j < points; ++j) coverage[j] = coverage[j] - f1[j] * f2[j];
}

// Lane by lane the same operations and comparison as in turn; a point that
// fails in any lane of a quad decides the whole answer. The new sums are
// kept aside until every point has passed, and then stored as wide as the
// slacks read them back (see subtract_cell).
DIFFCI_CLONES bool subtract_cells_if_stay(double* coverage, const double* f1, const double* f2, const double* g1,
                                          const double* g2, int points, double level) {
  double kept[MAX_POINT_COUNT];
  int j = 0;
#if defined(DIFFCI_QUADS)
  const Quad lq = {level, level, level, level};
  for (; j + 4 <= points; j += 4) {
    Quad a, b, c, d, e;
    DIFFCI_LOAD_QUAD(a, f1 + j);
    DIFFCI_LOAD_QUAD(b, f2 + j);
    DIFFCI_LOAD_QUAD(c, coverage + j);
    DIFFCI_LOAD_QUAD(d, g1 + j);
    DIFFCI_LOAD_QUAD(e, g2 + j);
    const Quad x = (c - a * b) - d * e;
    const Points stays = x >= lq;
    if (!(stays[0] & stays[1] & stays[2] & stays[3])) return false;
    std::memcpy(kept + j, &x, sizeof x);
  }
#endif
  for (int t = j; t < points; ++t) {
    kept[t] = (coverage[t] - f1[t] * f2[t]) - g1[t] * g2[t];
    if (!(kept[t] >= level)) return false;
  }
#if defined(DIFFCI_QUADS)
  for (int k = 0; k + 4 <= points; k += 4) std::memcpy(coverage + k, kept + k, sizeof(Quad));
#endif
  for (int t = j; t < points; ++t) coverage[t] = kept[t];
  return true;
}

DIFFCI_CLONES int first_reaching(const double* coverage, const double* prob, double least, int points) {
  int h = 0;
#if defined(DIFFCI_QUADS)
  const Quad one = {1.0, 1.0, 1.0, 1.0};
  const Quad lq = {least, least, least, least};
  for (; h + 4 <= points; h += 4) {
    Quad c, p;
    DIFFCI_LOAD_QUAD(c, coverage + h);
    DIFFCI_LOAD_QUAD(p, prob + h);
    const Quad s = c - p;
    const Points reaches = (s < one ? s : one) >= lq;
    if (reaches[0] | reaches[1] | reaches[2] | reaches[3]) break;
  }
#endif
  for (; h < points; ++h) {
    const double s = coverage[h] - prob[h];
    if ((s < 1.0 ? s : 1.0) >= least) return h;
  }
  return points;
}

DIFFCI_CLONES Slack smallest_slacks(const double* coverage, const double* f1, const double* f2, int points,
                                    int except) {
  if (except >= 0 && except < points) {
    // Both minima in one sweep; the rest as smallest_of takes it (where the
    // first point of the smallest is not the one left out, the smallest over
    // the others is the same at the same first point, as smallest_of has it).
    int first = -1, first_other = -1;
    double others = HUGE_VAL;
    const double all = form_slacks_two(coverage, f1, f2, points, except, &first, &others, &first_other);
    if (all == 0.0 || others == 0.0) return smallest_slacks_in_turn(coverage, f1, f2, points, except);
    return slack_of_minima(all, first, others, first_other);
  }
  double v[MAX_POINT_COUNT];
  int first = -1;
  const double all = form_slacks(coverage, f1, f2, points, v, &first);
  return smallest_of(v, all, first, coverage, f1, f2, points, except);
}

DIFFCI_CLONES Slack smallest_slacks_and_other(const double* coverage, const double* f1, const double* f2, int points,
                                              int except, double* other) {
  double v[MAX_POINT_COUNT];
  int first = -1;
  const double all = form_slacks(coverage, f1, f2, points, v, &first);
  const Slack s = smallest_of(v, all, first, coverage, f1, f2, points, except);
  const int critical = s.critical_index;
  if (critical < 0) {
    *other = s.min_slack;  // no slack below 1.0: the minimum over all is 1.0
  } else if (critical == except) {
    *other = s.second_slack;
  } else {
    const double kept = v[critical];
    v[critical] = HUGE_VAL;
    const double low = lane_minimum(v, points);
    v[critical] = kept;
    if (low == 0.0) {
      *other = smallest_slacks_in_turn(coverage, f1, f2, points, critical).second_slack;
    } else {
      *other = low < 1.0 ? low : 1.0;
    }
  }
  return s;
}

}  // namespace diffci
