#include "region/line_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "region/certified.h"
#include "region/band_rows.h"

namespace diffci {

namespace {

constexpr std::int64_t Q = LATTICE_SCALE;

// The lines' points merged from their runs against the same points sorted,
// for the lines of every band and short lines where the fine steps of both
// ends overlap or the line is a point.
TEST(CertifiedBuilder, LinePointsMergedAreThoseSorted) {
  std::vector<std::int64_t> ends = {-5, 0, 1, 2, Q / 16000 - 1, Q / 16000, Q / 50 - 1, Q / 50, Q / 50 + 1,
                                    Q / 25 - 1, Q / 25, Q / 25 + 1, Q / 25 + Q / 1000, Q / 25 + Q / 1000 + 3};
  for (int k = 0; k < 1000; ++k) {
    ends.push_back(Q + band_of(k).t_lo);
    ends.push_back(Q + band_of(k).t_mid);
    ends.push_back(Q + band_of(k).t_hi);
  }
  for (const std::int64_t end : ends) {
    const std::vector<std::int64_t> merged = line_samples(end), sorted = line_samples_by_sort(end);
    EXPECT_EQ(merged, sorted) << "line to " << end;
    EXPECT_TRUE(std::is_sorted(merged.begin(), merged.end()) &&
                std::adjacent_find(merged.begin(), merged.end()) == merged.end())
        << "line to " << end;
  }
}

// A point's place on a line from the runs it lies in against a search of
// the line, for the points of the line and for points near them, off it.
TEST(CertifiedBuilder, LinePlacesFromTheRunsAreThoseSearched) {
  std::mt19937_64 random(23);
  std::vector<std::int64_t> ends = {-5, 0, 1, Q / 25 - 1, Q / 25, Q / 25 + 1, Q / 25 + Q / 16000,
                                    Q / 25 + Q / 1000, Q / 25 + Q / 1000 + 3, Q - 7};
  for (int k = 0; k < 1000; k += 7) {
    ends.push_back(Q + band_of(k).t_lo);
    ends.push_back(Q + band_of(k).t_mid);
  }
  int compared = 0;
  for (const std::int64_t end : ends) {
    const std::vector<std::int64_t> us = line_samples(end);
    std::vector<std::int64_t> probes = {-1, end + 1, end + Q / 16000, Q / 50 + Q / 1000, Q / 50 + Q / 2000};
    for (const std::int64_t u : us)
      for (const std::int64_t d : {std::int64_t{0}, std::int64_t{1}, -std::int64_t{1}, Q / 32000, Q / 2000})
        probes.push_back(u + d);
    for (int j = 0; j < 200; ++j) probes.push_back(static_cast<std::int64_t>(random() % (Q + 2)));
    for (const std::int64_t u : probes) {
      EXPECT_EQ(line_sample_place(us, end, u), line_sample_place_by_search(us, u)) << "line to " << end << " at " << u;
      ++compared;
    }
  }
  EXPECT_GT(compared, 100000);
}

}  // namespace

}  // namespace diffci
