#include "region/band_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "region/probability_bits.h"

namespace diffci {

// The bucket sort of a band against std::sort, on bands of distinct values,
// of many equal ones (buckets too full for one insertion pass), of
// subnormals, and with bounds wider than the band's own bits.
TEST(BandSort, SortsAsTheStandardSortDoes) {
  std::mt19937_64 random(17);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::uint32_t> keys;
  std::vector<int> start(std::size_t{1} << MOST_BUCKET_BITS);
  for (int round = 0; round < 4000; ++round) {
    const int total = 1 + static_cast<int>(random() % 300);
    const double scale = round % 7 == 0 ? 0x1p-1070 : 1.0 / (1 + random() % 1000);
    const int kinds = round % 3 == 0 ? 1 + static_cast<int>(random() % 4) : total;
    std::vector<double> kind(kinds);
    for (double& v : kind) v = scale * (0.5 + unit(random));
    std::vector<double> values(total);
    for (double& v : values) v = kind[random() % kinds];
    const auto least = std::min_element(values.begin(), values.end());
    const auto most = std::max_element(values.begin(), values.end());
    std::uint64_t floor_bits = probability_bits(*least), ceiling = probability_bits(*most) + 1;
    if (random() % 2 == 0) floor_bits -= std::min<std::uint64_t>(floor_bits - 1, random() % (std::uint64_t{1} << 52));
    if (random() % 2 == 0) ceiling += random() % (std::uint64_t{1} << 52);
    const int spread = static_cast<int>(random() % (MOST_SPREAD + 1));
    keys.assign(total, 0);
    std::vector<double> sorted(total, -1.0);
    sort_band(values.data(), total, ceiling, floor_bits, spread, keys.data(), start.data(), sorted.data());
    std::vector<double> want = values;
    std::sort(want.begin(), want.end(), std::greater<double>());
    ASSERT_EQ(sorted, want) << "round " << round;
  }
}

}  // namespace diffci
