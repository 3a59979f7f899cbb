#ifndef REGION_LINE_SAMPLES_H_
#define REGION_LINE_SAMPLES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace diffci {

// The points u = 0..end (p1 in lattice units) where the search samples the
// line t of a band, end = LATTICE_SCALE + t: every thousandth of p1, and 16
// times as densely within 0.02 of either end; in increasing order, each
// once. The second form sorts them, the straightforward twin, for tests.
std::vector<std::int64_t> line_samples(std::int64_t end);
std::vector<std::int64_t> line_samples_by_sort(std::int64_t end);
// The place of u in us = line_samples(end), -1 if not there. The first
// form finds it from the runs the points lie in, the second by search.
std::ptrdiff_t line_sample_place(const std::vector<std::int64_t>& us, std::int64_t end, std::int64_t u);
std::ptrdiff_t line_sample_place_by_search(const std::vector<std::int64_t>& us, std::int64_t u);

}  // namespace diffci

#endif  // REGION_LINE_SAMPLES_H_
