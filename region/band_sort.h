#ifndef REGION_BAND_SORT_H_
#define REGION_BAND_SORT_H_

#include <cstdint>

namespace diffci {

// The most bits of a band's bucket numbers: sort_band's `start` holds
// 2^MOST_BUCKET_BITS entries.
constexpr int MOST_BUCKET_BITS = 16;
// The most buckets per value a band is sorted in is 2^MOST_SPREAD.
constexpr int MOST_SPREAD = 3;

// Writes values[0..total) (total >= 1) to sorted[0..total) in falling
// order. Every value is a positive double whose bits (probability_bits)
// lie in floor_bits..ceiling - 1 (not checked; floor_bits >= 1). The band
// is sorted in buckets of equal width in those bits, about 2^spread per
// value (spread 0..MOST_SPREAD); how many decides nothing, since the
// falling sequence is the same for any width. keys (total entries) and
// start (2^MOST_BUCKET_BITS entries) are its work space.
void sort_band(const double* values, int total, std::uint64_t ceiling, std::uint64_t floor_bits, int spread,
               std::uint32_t* keys, int* start, double* sorted);

}  // namespace diffci

#endif  // REGION_BAND_SORT_H_
