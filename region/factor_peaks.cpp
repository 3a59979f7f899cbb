#include "region/factor_peaks.h"

#include <cfloat>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define DIFFCI_PEAKS_AVX2 1
#endif

namespace diffci {

namespace {

// The first largest factor, when the factors are finite, not negative, and
// rise to it and then fall (ties allowed): no rise comes after a fall; -1
// otherwise. One walk up while the factors do not fall, one walk down while
// they do not rise; a NaN stops either. The rising part lies between f[0]
// and the top and the falling part between the top and f[n], so only these
// three are checked for range.

#ifdef __SSE2__
// Whether f[x - 1 + i] and f[x + i] keep an order (cmp is _mm_cmpge_pd or
// _mm_cmple_pd) for i = 0..7.
template <typename Cmp>
bool eight_keep(const double* f, int x, Cmp cmp) {
  __m128d m = cmp(_mm_loadu_pd(f + x), _mm_loadu_pd(f + x - 1));
  m = _mm_and_pd(m, cmp(_mm_loadu_pd(f + x + 2), _mm_loadu_pd(f + x + 1)));
  m = _mm_and_pd(m, cmp(_mm_loadu_pd(f + x + 4), _mm_loadu_pd(f + x + 3)));
  m = _mm_and_pd(m, cmp(_mm_loadu_pd(f + x + 6), _mm_loadu_pd(f + x + 5)));
  return _mm_movemask_pd(m) == 3;
}
#endif

#ifdef DIFFCI_PEAKS_AVX2

bool peaks_have_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// Whether f[x - 1 + i] and f[x + i] keep an order (_CMP_GE_OQ or
// _CMP_LE_OQ) for i = 0..7.
template <int ORDER>
__attribute__((target("avx2"), always_inline)) inline bool eight_keep_avx2(const double* f, int x) {
  const __m256d low = _mm256_cmp_pd(_mm256_loadu_pd(f + x), _mm256_loadu_pd(f + x - 1), ORDER);
  const __m256d high = _mm256_cmp_pd(_mm256_loadu_pd(f + x + 4), _mm256_loadu_pd(f + x + 3), ORDER);
  return _mm256_movemask_pd(_mm256_and_pd(low, high)) == 15;
}

// factor_peak's walks with the eight at a time compared four at a time:
// the same comparisons (an ordered compare is false at a NaN, as
// _mm_cmpge_pd and _mm_cmple_pd are), so the same answer.
__attribute__((target("avx2"))) int factor_peak_avx2(const double* f, int n) {
  if (!(f[0] >= 0.0)) return -1;
  int x = 1;
  while (x + 7 <= n && eight_keep_avx2<_CMP_GE_OQ>(f, x)) x += 8;
  while (x <= n && f[x] >= f[x - 1]) ++x;
  const double top = f[x - 1];
  if (!(top <= DBL_MAX)) return -1;
  int peak = x - 1;
  while (peak > 0 && f[peak - 1] == top) --peak;
  while (x + 7 <= n && eight_keep_avx2<_CMP_LE_OQ>(f, x)) x += 8;
  while (x <= n && f[x] <= f[x - 1]) ++x;
  return x <= n || !(f[n] >= 0.0) ? -1 : peak;
}
#endif

}  // namespace

int factor_peak(const double* f, int n) {
#ifdef DIFFCI_PEAKS_AVX2
  if (peaks_have_avx2()) return factor_peak_avx2(f, n);
#endif
  if (!(f[0] >= 0.0)) return -1;
  int x = 1;
#ifdef __SSE2__
  auto rises = [](__m128d a, __m128d b) { return _mm_cmpge_pd(a, b); };
  while (x + 7 <= n && eight_keep(f, x, rises)) x += 8;
#endif
  while (x <= n && f[x] >= f[x - 1]) ++x;
  // The first of the largest: the rising part ends with it and its equals.
  const double top = f[x - 1];
  if (!(top <= DBL_MAX)) return -1;
  int peak = x - 1;
  while (peak > 0 && f[peak - 1] == top) --peak;
#ifdef __SSE2__
  auto falls = [](__m128d a, __m128d b) { return _mm_cmple_pd(a, b); };
  while (x + 7 <= n && eight_keep(f, x, falls)) x += 8;
#endif
  while (x <= n && f[x] <= f[x - 1]) ++x;
  return x <= n || !(f[n] >= 0.0) ? -1 : peak;
}

// Around lo..hi every factor is +0, which neither rises nor falls, so the
// shape and the range are those of f[lo..hi]. Where that holds a positive
// value its first largest is the first largest of the whole row; where it
// holds only zeros, so does the whole row, whose first largest is f[0].
int gather_factor_peak(const double* from, std::size_t stride, int lo, int hi, double* to) {
  if (lo > hi) return 0;
  const double* src = from + static_cast<std::size_t>(lo) * stride;
  double* g = to + lo;
  const int m = hi - lo;
  // g[0..done - 1] are written. The walks of factor_peak, with the values
  // written as they are read, eight at a time; where eight fail, the walk
  // one by one over what is written finds where among them.
  g[0] = src[0];
  int done = 1;
  if (!(g[0] >= 0.0)) return -1;
  int x = 1;
#ifdef __SSE2__
  // Writes g[at..at + 7]; whether each keeps cmp's order with the one before
  // it (`last` holds g[at - 1] in its upper lane, and then g[at + 7]).
  auto eight_keep_at = [&](int at, __m128d* last, auto cmp) {
    const double* p = src + static_cast<std::size_t>(at) * stride;
    __m128d all = _mm_castsi128_pd(_mm_set1_epi32(-1));
    for (int i = 0; i < 4; ++i, p += 2 * stride) {
      const __m128d v = _mm_loadh_pd(_mm_load_sd(p), p + stride);
      _mm_storeu_pd(g + at + 2 * i, v);
      all = _mm_and_pd(all, cmp(v, _mm_shuffle_pd(*last, v, 1)));
      *last = v;
    }
    return _mm_movemask_pd(all) == 3;
  };
  auto rises = [](__m128d a, __m128d b) { return _mm_cmpge_pd(a, b); };
  auto falls = [](__m128d a, __m128d b) { return _mm_cmple_pd(a, b); };
  {
    __m128d last = _mm_load1_pd(g);
    while (x + 7 <= m) {
      const bool kept = eight_keep_at(x, &last, rises);
      done = x + 8;
      if (!kept) break;
      x += 8;
    }
  }
#endif
  for (; done <= m && done <= x; ++done) g[done] = src[static_cast<std::size_t>(done) * stride];
  while (x <= m && g[x] >= g[x - 1]) {
    ++x;
    if (x == done && done <= m) {
      g[done] = src[static_cast<std::size_t>(done) * stride];
      ++done;
    }
  }
  const double top = g[x - 1];
  if (!(top <= DBL_MAX)) return -1;
  int peak = x - 1;
  while (peak > 0 && g[peak - 1] == top) --peak;
  // The fall, first over what is written.
  while (x < done && g[x] <= g[x - 1]) ++x;
  if (x < done) return -1;
#ifdef __SSE2__
  {
    __m128d last = _mm_load1_pd(g + x - 1);
    for (; x + 7 <= m; x += 8) {
      if (!eight_keep_at(x, &last, falls)) return -1;
    }
  }
#endif
  for (; x <= m; ++x) {
    g[x] = src[static_cast<std::size_t>(x) * stride];
    if (!(g[x] <= g[x - 1])) return -1;
  }
  if (!(g[m] >= 0.0)) return -1;
  return g[peak] == 0.0 ? 0 : lo + peak;
}

// gather_factor_peak's walks are factor_peak's on g = to + lo, m = hi - lo,
// and its answer is lo plus factor_peak's, or 0 where the top is +0; here
// the walks go over the copy, contiguous, the eight at a time compared
// unaligned.
int copy_factor_peak(const double* row, int lo, int hi, double* to) {
  if (lo > hi) return 0;
  std::memcpy(to + lo, row + lo, sizeof(double) * static_cast<std::size_t>(hi - lo + 1));
  const int peak = factor_peak(to + lo, hi - lo);
  if (peak < 0) return -1;
  return to[lo + peak] == 0.0 ? 0 : lo + peak;
}

}  // namespace diffci
