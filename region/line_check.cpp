#include "region/line_check.h"

#include <algorithm>
#include <limits>

#include "region/band_coverage.h"
#include "region/certified.h"

namespace diffci {

namespace {

// The screens' tails, decreasing: the rows of b_n1(.; p1) a screen sums
// leave out about this much of its mass, so that it comes within about
// that of the value. A point's value lies near the level or below, so a
// screen can decide points while its tail is below the level's distance to
// the floor; the first screen takes the largest tail below half that
// distance, the second one a tenth of it.
constexpr double SCREEN_TAILS[LineCheck::TAILS] = {0.5, 0.2, 0.1, 0.05, 0.02, 0.01, 0.005, 0.002, 0.001, 0.0005};
constexpr int SECOND_SCREEN_AFTER = 3;

// The points of delta k's line, p1 by LATTICE_SCALE / LINE_CHECK_STEPS from
// 0 and its end at p2 = 1, as lattice indices.
void line_points(int k, std::vector<std::int64_t>* p1s, std::vector<std::int64_t>* p2s) {
  const std::int64_t t = band_of(k).t_mid;
  const std::int64_t end = LATTICE_SCALE + t;  // p1 at p2 = 1
  const std::int64_t step = LATTICE_SCALE / LINE_CHECK_STEPS;
  const std::int64_t steps = end > 0 ? (end - 1) / step + 1 : 0;  // the u = i * step below end
  p1s->resize(static_cast<std::size_t>(steps) + 1);
  p2s->resize(p1s->size());
  for (std::int64_t i = 0; i < steps; ++i) (*p1s)[i] = i * step;
  (*p1s)[steps] = end;
  for (std::size_t i = 0; i < p1s->size(); ++i) (*p2s)[i] = (*p1s)[i] - t;
}

}  // namespace

int lowest_line(const std::vector<LineMinimum>& minima) {
  int at = -1;
  double lowest = 2.0;
  for (std::size_t k = 0; k < minima.size(); ++k) {
    if (minima[k].value < lowest) {
      lowest = minima[k].value;
      at = static_cast<int>(k);
    }
  }
  return at;
}

LineCheck::LineCheck(int n1, int n2, double level) : values_(n1, n2), level_(level) {}

// windows_ holds an entry for every point but the last (minimum() sees to
// that).
inline const LineCheck::Window& LineCheck::window_of(int j, bool last, std::int64_t i1) {
  Window* w = last ? &last_window_ : &windows_[j];
  if (!w->made) {
    values_.windows(i1, SCREEN_TAILS, TAILS, w->a, w->b);
    w->made = true;
  }
  return *w;
}

// A point is evaluated unless a screen, a lower bound of its value, lies
// above the floor: then its value does too, and the floor is a value some
// point takes, so this point neither holds the smallest value of all
// deltas nor ties with it (the floor's first 2.0 is no value, but
// lowest_line takes none above it either). The point of the least first
// screen is looked at first, to lower the floor early. Which windows the
// screens take, and when the floor is read, changes nothing but the work.
LineMinimum LineCheck::minimum(const RowRuns& runs, int k, LineFloor* floor) {
  values_.set_region(runs);
  values_.forget_if_large();
  line_points(k, &p1s_, &p2s_);
  last_window_.made = false;
  const int count = static_cast<int>(p1s_.size());
  if (windows_.size() + 1 < p1s_.size()) windows_.resize(count - 1);
  points_.resize(count);
  for (int j = 0; j < count; ++j) points_[j] = values_.point(p1s_[j], p2s_[j]);
  found_.assign(count, std::numeric_limits<double>::infinity());
  auto evaluate = [&](int j) {
    found_[j] = values_.at(points_[j]);
    floor->lower_to(found_[j]);
  };
  const double gap = level_ - floor->value();
  if (gap > 0.0) {
    int first = 0;
    while (first + 1 < TAILS && SCREEN_TAILS[first] > 0.5 * gap) ++first;
    const int second = std::min(first + SECOND_SCREEN_AFTER, TAILS - 1);
    bounds_.resize(count);
    // The first screens four points at a time.
    int j = 0;
    for (; j + 4 <= count; j += 4) {
      int a[4], b[4];
      for (int i = 0; i < 4; ++i) {
        const Window& w = window_of(j + i, j + i + 1 == count, p1s_[j + i]);
        a[i] = w.a[first];
        b[i] = w.b[first];
      }
      values_.at_least_four(&points_[j], a, b, &bounds_[j]);
    }
    for (; j < count; ++j) {
      const Window& w = window_of(j, j + 1 == count, p1s_[j]);
      bounds_[j] = values_.at_least(points_[j], w.a[first], w.b[first]);
    }
    int least = 0;
    for (int i = 1; i < count; ++i)
      if (bounds_[i] < bounds_[least]) least = i;
    auto look_at = [&](int j) {
      if (bounds_[j] > floor->value()) return;
      const Window& w = window_of(j, j + 1 == count, p1s_[j]);
      if (second > first && values_.at_least(points_[j], w.a[second], w.b[second]) > floor->value()) return;
      evaluate(j);
    };
    look_at(least);
    for (int j = 0; j < count; ++j)
      if (j != least) look_at(j);
  } else {
    for (int j = 0; j < count; ++j) evaluate(j);
  }
  LineMinimum low;
  for (int j = 0; j < count; ++j) {
    if (found_[j] < low.value) {
      low.value = found_[j];
      low.i1 = p1s_[j];
      low.i2 = p2s_[j];
    }
  }
  return low;
}

LineMinimum line_minimum_in_full(BandCoverage* coverage, int k) {
  std::vector<std::int64_t> p1s, p2s;
  coverage->forget_if_large();
  line_points(k, &p1s, &p2s);
  // Each value depends on its point alone: all are evaluated at once, then
  // met in the order of the line.
  std::vector<double> values(p1s.size());
  coverage->at_many(p1s.data(), p2s.data(), static_cast<int>(p1s.size()), values.data());
  LineMinimum low;
  for (std::size_t j = 0; j < p1s.size(); ++j) {
    if (values[j] < low.value) {
      low.value = values[j];
      low.i1 = p1s[j];
      low.i2 = p2s[j];
    }
  }
  return low;
}

}  // namespace diffci
