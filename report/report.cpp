#include "report/report.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kernel/number_format.h"
#include "kernel/rounding.h"
#include "region/construction.h"

namespace diffci {

const char* const REPORT_COLUMNS[4] = {"s1", "s2", "lci", "upci"};

std::vector<diffci::Interval> invert_regions(const AcceptRanges& ranges, int digits) {
  const int n1 = ranges.n1, n2 = ranges.n2;
  const int cells = (n1 + 1) * (n2 + 1);
  const std::vector<double>& delta = ranges.deltas;
  const int count = static_cast<int>(delta.size());
  // Every bound is a grid delta or its negation: each is rounded once, when
  // it is first needed, unless the construction has rounded them all (the
  // same function of the same values; only keys of deltas it built are
  // read). Bound b stands for delta[b] for b < count and for -delta[b -
  // count] above.
  const bool made = ranges.rounded_digits == digits && ranges.rounded_keys.size() == 2 * delta.size();
  std::vector<double> rounded(made ? 0 : 2 * static_cast<std::size_t>(count));
  std::vector<char> done(rounded.size(), 0);
  auto value_of = [&](int b) { return b < count ? delta[b] : -delta[b - count]; };
  auto rounded_of = [&](int b) {
    if (made) return ranges.rounded_keys[b];
    if (!done[b]) {
      rounded[b] = round_decimals(value_of(b), digits);
      done[b] = 1;
    }
    return rounded[b];
  };
  // Certified regions stand for the band of half a step about their delta:
  // grid value k is (k + 1/2) / count - 1, so its band runs from k / count - 1
  // to (k + 1) / count - 1, and that of its negation from (count - 1 - k) /
  // count to (count - k) / count. A lower bound takes the lower edge, an
  // upper bound the upper one: whole steps, from integers, no rounding step.
  auto edge_of = [&](int b, bool upper) {
    const int k = b < count ? b : b - count;
    const int steps = b < count ? k - count + (upper ? 1 : 0) : count - 1 - k + (upper ? 1 : 0);
    return static_cast<double>(steps) / static_cast<double>(count);
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<diffci::Interval> intervals(cells);
  for (int c = 0; c < cells; ++c) {
    diffci::Interval& interval = intervals[c];
    interval.x1 = c / (n2 + 1);
    interval.x2 = c % (n2 + 1);
    // The grid rises with its index, so the extremes of each kind of key sit
    // at the ends of its range.
    const int m = cells - 1 - c;
    int lower = -1, upper = -1;
    auto take = [&](int lo, int hi) {
      if (lower < 0 || value_of(lo) < value_of(lower)) lower = lo;
      if (upper < 0 || value_of(hi) > value_of(upper)) upper = hi;
    };
    if (ranges.first[c] <= ranges.last[c]) take(ranges.first[c], ranges.last[c]);
    if (ranges.first[m] <= ranges.last[m]) take(count + ranges.last[m], count + ranges.first[m]);
    if (lower < 0) {
      interval.lower = interval.upper = interval.lower_grid = interval.upper_grid = nan;
      continue;
    }
    interval.accepted = true;
    interval.lower_grid = value_of(lower);
    interval.upper_grid = value_of(upper);
    interval.lower = ranges.band_edges ? edge_of(lower, false) : rounded_of(lower);
    interval.upper = ranges.band_edges ? edge_of(upper, true) : rounded_of(upper);
  }
  return intervals;
}

std::string bound_text(double rounded) { return format_general(rounded); }

namespace {

std::size_t slot_of(std::uint64_t bits, std::size_t mask) {
  return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ULL) >> 40) & mask;
}

}  // namespace

void BoundTexts::grow() {
  std::vector<std::uint64_t> keys(keys_.empty() ? 1024 : 2 * keys_.size());
  std::vector<std::uint32_t> slots(keys.size(), 0);
  const std::size_t mask = keys.size() - 1;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (slots_[i] == 0) continue;
    std::size_t s = slot_of(keys_[i], mask);
    while (slots[s] != 0) s = (s + 1) & mask;
    keys[s] = keys_[i];
    slots[s] = slots_[i];
  }
  keys_ = std::move(keys);
  slots_ = std::move(slots);
}

const std::string& BoundTexts::of(double rounded) {
  std::uint64_t bits;
  std::memcpy(&bits, &rounded, sizeof bits);
  if (2 * (texts_.size() + 1) > keys_.size()) grow();
  const std::size_t mask = keys_.size() - 1;
  std::size_t s = slot_of(bits, mask);
  for (; slots_[s] != 0; s = (s + 1) & mask)
    if (keys_[s] == bits) return texts_[slots_[s] - 1];
  keys_[s] = bits;
  texts_.push_back(bound_text(rounded));
  slots_[s] = static_cast<std::uint32_t>(texts_.size());
  return texts_.back();
}

std::string header_line(char separator, const char* line_end) {
  std::string line;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) line += separator;
    line += REPORT_COLUMNS[i];
  }
  return line + line_end;
}

void append_interval_line(const diffci::Interval& interval, char separator, const char* line_end,
                          BoundTexts* texts, std::string* out) {
  // The line is put together here and appended once (in pieces only if a
  // text were too long for the room).
  char buf[64];
  char* const end = buf + sizeof buf;
  char* p = std::to_chars(buf, buf + 12, interval.x1).ptr;
  *p++ = separator;
  p = std::to_chars(p, p + 12, interval.x2).ptr;
  *p++ = separator;
  auto put = [&](const char* text, std::size_t size) {
    if (static_cast<std::size_t>(end - p) < size) {
      out->append(buf, static_cast<std::size_t>(p - buf));
      p = buf;
      if (size > sizeof buf) {
        out->append(text, size);
        return;
      }
    }
    std::memcpy(p, text, size);
    p += size;
  };
  if (interval.accepted) {
    const std::string& lower = texts->of(interval.lower);
    put(lower.data(), lower.size());
  }
  put(&separator, 1);
  if (interval.accepted) {
    const std::string& upper = texts->of(interval.upper);
    put(upper.data(), upper.size());
  }
  put(line_end, std::strlen(line_end));
  out->append(buf, static_cast<std::size_t>(p - buf));
}

namespace {

// The report's lines for a run's intervals.
std::string layout(const std::vector<diffci::Interval>& intervals) {
  std::string text = header_line('\t', "\r\n");
  // A line is about 20 bytes; room made once saves the copies of growing.
  text.reserve(text.size() + 24 * intervals.size());
  BoundTexts texts;
  for (const diffci::Interval& interval : intervals)
    if (interval.accepted) append_interval_line(interval, '\t', "\r\n", &texts, &text);
  return text;
}

}  // namespace

std::string report_text(const std::vector<diffci::Interval>& intervals) { return layout(intervals); }

std::string report_text(const AcceptRanges& ranges, int digits) { return layout(invert_regions(ranges, digits)); }

std::string report_text(const Result& result) { return layout(result.intervals); }

}  // namespace diffci
