#include "region/line_samples.h"

#include <algorithm>
#include <cassert>

#include "region/band_rows.h"

namespace diffci {

namespace {

constexpr std::int64_t Q = LATTICE_SCALE;
// The search samples each line of the band every thousandth of p1, and 16
// times as densely within 0.02 of either end of the line, where one of the
// probabilities is near 0 or 1 and the binomial rows change fastest.
constexpr std::int64_t SAMPLE_STEP = Q / 1000;
constexpr std::int64_t FINE_STEP = Q / 16000;
constexpr std::int64_t END_ZONE = Q / 50;

// The points u = 0 .. end of one line as two rising runs: the fine steps
// near u = 0 with the coarse ones (which start above END_ZONE), then the fine
// steps of the far end with `end` after them. Returns where the second run
// starts; the two overlap only on short lines. A line of no length is the
// one point 0, a single run.
std::ptrdiff_t line_runs(std::int64_t end, std::vector<std::int64_t>* us) {
  us->clear();
  if (end <= 0) {
    us->push_back(0);
    return 1;
  }
  for (std::int64_t u = 0; u <= std::min(END_ZONE, end); u += FINE_STEP) us->push_back(u);
  for (std::int64_t u = END_ZONE + SAMPLE_STEP; u < end - END_ZONE; u += SAMPLE_STEP) us->push_back(u);
  const std::ptrdiff_t far_end = static_cast<std::ptrdiff_t>(us->size());
  for (std::int64_t u = std::max<std::int64_t>(0, end - END_ZONE); u <= end; u += FINE_STEP) us->push_back(u);
  us->push_back(end);
  return far_end;
}

}  // namespace

// The points u = 0 .. end of one line: fine steps near both ends, the
// coarse ones between, in increasing order, each once. Merged, the two
// rising runs are the order a sort gives.
std::vector<std::int64_t> line_samples(std::int64_t end) {
  std::vector<std::int64_t> us;
  const std::ptrdiff_t far_end = line_runs(end, &us);
  std::inplace_merge(us.begin(), us.begin() + far_end, us.end());
  us.erase(std::unique(us.begin(), us.end()), us.end());
  return us;
}

std::vector<std::int64_t> line_samples_by_sort(std::int64_t end) {
  std::vector<std::int64_t> us;
  line_runs(end, &us);
  std::sort(us.begin(), us.end());
  us.erase(std::unique(us.begin(), us.end()), us.end());
  return us;
}

std::ptrdiff_t line_sample_place_by_search(const std::vector<std::int64_t>& us, std::int64_t u) {
  const auto at = std::lower_bound(us.begin(), us.end(), u);
  return at == us.end() || *at != u ? -1 : at - us.begin();
}

// On a line longer than 2 END_ZONE the runs of line_runs do not meet: the
// fine steps 0 .. END_ZONE, the coarse ones END_ZONE + k SAMPLE_STEP (k >= 1)
// below end - END_ZONE, and the fine steps from end - END_ZONE (a multiple
// of FINE_STEP, as every line's end is) to end, the last point. Any other u
// is not on the line. Shorter lines are searched.
std::ptrdiff_t line_sample_place(const std::vector<std::int64_t>& us, std::int64_t end, std::int64_t u) {
  if (end <= 2 * END_ZONE || end % FINE_STEP != 0) return line_sample_place_by_search(us, u);
  if (u < 0 || u > end) return -1;
  const std::int64_t far_start = end - END_ZONE;
  std::ptrdiff_t place;
  if (u <= END_ZONE) {
    if (u % FINE_STEP != 0) return -1;
    place = static_cast<std::ptrdiff_t>(u / FINE_STEP);
  } else if (u < far_start) {
    if ((u - END_ZONE) % SAMPLE_STEP != 0) return -1;
    place = static_cast<std::ptrdiff_t>(END_ZONE / FINE_STEP + (u - END_ZONE) / SAMPLE_STEP);
  } else {
    if ((u - far_start) % FINE_STEP != 0) return -1;
    place = static_cast<std::ptrdiff_t>(us.size()) - 1 - static_cast<std::ptrdiff_t>((end - u) / FINE_STEP);
  }
  assert(place >= 0 && place < static_cast<std::ptrdiff_t>(us.size()) && us[static_cast<std::size_t>(place)] == u);
  return place;
}

}  // namespace diffci
