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
int copy_factor_peak(const double* row, int lo, int hi, double* to) {
  if (lo > hi) return 0;
  std::memcpy(to + lo, row + lo, sizeof(double) * static_cast<std::size_t>(hi - lo + 1));
  const int peak = factor_peak(to + lo, hi - lo);
  if (peak < 0) return -1;
  return to[lo + peak] == 0.0 ? 0 : lo + peak;
}

}  // namespace diffci
