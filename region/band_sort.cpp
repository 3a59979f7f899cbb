#include "region/band_sort.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "region/probability_bits.h"

namespace diffci {

namespace {

// A bucket holding more values than this is sorted on its own.
constexpr int INSERTION_MOST = 24;

// Sorts by falling probability, by insertion: the quickest way where each
// value has only a few values before it that are smaller.
//
// With SSE2 the first step of each insertion is taken without a branch, as
// the larger and the smaller of two values (positive, so which of two equal
// ones is taken does not matter): most values are in place or one step from
// it, and a branch on which of them would be guessed wrong often.
void insert_falling(double* e, int count) {
#ifdef __SSE2__
  if (count < 2) return;
  // e[i - 1] and e[i - 2] are kept in registers: `last`, and `before`
  // (+inf before there is one, so that no test stops the first step).
  // e[i - 1] is written only when e[i] has been taken in.
  __m128d last = _mm_load_sd(e);
  __m128d before = _mm_set_sd(HUGE_VAL);
  double* const end = e + count;
  for (double* p = e + 1; p < end; ++p) {
    const __m128d x = _mm_load_sd(p);
    const __m128d larger = _mm_max_sd(x, last);
    last = _mm_min_sd(x, last);
    _mm_store_sd(p - 1, larger);
    if (_mm_comilt_sd(before, larger)) {
      for (double* k = p - 1; k > e && k[-1] < k[0]; --k) std::swap(k[-1], k[0]);
      before = _mm_load_sd(p - 1);
    } else {
      before = larger;
    }
  }
  _mm_store_sd(end - 1, last);
#else
  for (int i = 1; i < count; ++i) {
    const double x = e[i];
    if (!(e[i - 1] < x)) continue;
    int k = i;
    do {
      e[k] = e[k - 1];
      --k;
    } while (k > 0 && e[k - 1] < x);
    e[k] = x;
  }
#endif
}

void sort_falling(double* e, int count) {
  if (count > INSERTION_MOST) {
    std::sort(e, e + count, [](double a, double b) { return a > b; });
    return;
  }
  insert_falling(e, count);
}

// Adds each of keys[0..count - 1] to the count of its bucket; four at a
// time, which saves the loop's own instructions.
void count_keys(const std::uint32_t* keys, int count, int* counts) {
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    ++counts[keys[i]];
    ++counts[keys[i + 1]];
    ++counts[keys[i + 2]];
    ++counts[keys[i + 3]];
  }
  for (; i < count; ++i) ++counts[keys[i]];
}

// Writes each of values[0..count - 1] where its bucket's next place is,
// in order; four at a time.
void scatter_values(const double* values, const std::uint32_t* keys, int count, int* next, double* out) {
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    out[next[keys[i]]++] = values[i];
    out[next[keys[i + 1]]++] = values[i + 1];
    out[next[keys[i + 2]]++] = values[i + 2];
    out[next[keys[i + 3]]++] = values[i + 3];
  }
  for (; i < count; ++i) out[next[keys[i]]++] = values[i];
}

// Turns the counts of buckets 0..counted - 1 (a multiple of four) into
// where each bucket begins; returns whether no bucket holds more than
// INSERTION_MOST values.
bool bucket_starts(int* start, int counted) {
#ifdef __SSE2__
  __m128i base = _mm_setzero_si128(), over = _mm_setzero_si128();
  const __m128i most = _mm_set1_epi32(INSERTION_MOST);
  for (int b = 0; b < counted; b += 4) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + b));
    over = _mm_or_si128(over, _mm_cmpgt_epi32(c, most));
    __m128i s = _mm_add_epi32(c, _mm_slli_si128(c, 4));
    s = _mm_add_epi32(s, _mm_slli_si128(s, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(start + b), _mm_add_epi32(base, _mm_sub_epi32(s, c)));
    base = _mm_add_epi32(base, _mm_shuffle_epi32(s, 0xFF));
  }
  return _mm_movemask_epi8(over) == 0;
#else
  bool small = true;
  for (int b = 0, begin = 0; b < counted; ++b) {
    const int count = start[b];
    if (count > INSERTION_MOST) small = false;
    start[b] = begin;
    begin += count;
  }
  return small;
#endif
}

// The number of binary digits of x, or one more: the exponent frexp gives
// the rounded x, read from its bits (x >= 1 is a normal double in
// [2^(e - 1), 2^e), e its biased exponent less 1022).
int digits_at_least(std::uint64_t x) {
  if (x == 0) return 0;
  return static_cast<int>(probability_bits(static_cast<double>(x)) >> 52) - 1022;
}

}  // namespace

// The bit pattern of a positive double rises with its value, so buckets of
// equal width in the bits come in the order of the values, and equal values
// share a bucket. A band has 2^(spread - 1) to 2^spread buckets per value
// it holds (at most 2^MOST_BUCKET_BITS), so that most buckets hold one
// value or none and one insertion pass sorts the band.
void sort_band(const double* values, int total, std::uint64_t ceiling, std::uint64_t floor_bits, int spread,
               std::uint32_t* keys, int* start, double* sorted) {
  assert(spread >= 0 && spread <= MOST_SPREAD);
  // Bucket b holds the bits ceiling - 1 - (b << shift) down, so the
  // buckets fall.
  const int bucket_bits = std::min(MOST_BUCKET_BITS, digits_at_least(static_cast<std::uint64_t>(total)) + spread - 1);
  const int shift = std::max(0, digits_at_least(ceiling - floor_bits - 1) - bucket_bits);
  const int buckets = static_cast<int>((ceiling - floor_bits - 1) >> shift) + 1;
  assert(buckets <= (1 << bucket_bits));
  const std::uint64_t below = ceiling - 1;
  for (int i = 0; i < total; ++i) keys[i] = static_cast<std::uint32_t>((below - probability_bits(values[i])) >> shift);
  const int counted_buckets = (buckets + 3) & ~3;  // whole groups of four
  std::fill(start, start + counted_buckets, 0);
  count_keys(keys, total, start);
  const bool small = bucket_starts(start, counted_buckets);
  // Then start[b] is where bucket b ends.
  scatter_values(values, keys, total, start, sorted);
  // One insertion pass over the band moves a value only within its
  // bucket, as every value of the buckets before it is larger.
  if (small) {
    insert_falling(sorted, total);
  } else {
    for (int b = 0, from = 0; b < buckets; from = start[b++]) sort_falling(&sorted[from], start[b] - from);
  }
}

}  // namespace diffci
