#ifndef REPORT_REPORT_H_
#define REPORT_REPORT_H_

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "diffci/diffci.h"

namespace diffci {

struct AcceptRanges;

// The report's layout, owned here alone: its file name, its header and the
// decimal places of its bounds (which also fix the delta grid at 10^3
// points).
constexpr char REPORT_FILE_NAME[] = "abcd1.txt";
constexpr int REPORT_DIGITS = 3;
// The report's column names, in order.
extern const char* const REPORT_COLUMNS[4];

// Inverts the regions: for every outcome in scan order, the smallest and the
// largest accepted key among the deltas whose region holds the outcome and
// the negated deltas whose region holds its mirror, unrounded and rounded to
// `digits` places (for certified regions, ranges.band_edges, the outer edges
// of their bands instead). An outcome without a key is not accepted; its
// bounds are NaN.
std::vector<diffci::Interval> invert_regions(const AcceptRanges& ranges, int digits);

// A bound as the report writes it: the %g style of the rounded value.
std::string bound_text(double rounded);

// bound_text with each value formatted once: a report holds at most
// 2 x 10^3 distinct bounds, keyed here by their bits. A text, once made,
// stays where it is while the table lives, so any number of them may be
// held at once.
class BoundTexts {
 public:
  const std::string& of(double rounded);

 private:
  // Open addressing on the bits, linear probing, at most half full; a slot
  // holds the place of its text in texts_ plus one, 0 when empty. The texts
  // themselves sit in a deque, which never moves what it holds as it grows.
  void grow();
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> slots_;
  std::deque<std::string> texts_;
};

// The report's lines, for the report (tab, CR LF) and the command line's
// tables (tab or comma, LF): the column names, and one outcome's line with
// empty bound fields where it has no interval.
std::string header_line(char separator, const char* line_end);
void append_interval_line(const diffci::Interval& interval, char separator, const char* line_end,
                          BoundTexts* texts, std::string* out);

// The report's bytes for intervals in scan order (see diffci::report_text);
// outcomes not accepted get no line.
std::string report_text(const std::vector<diffci::Interval>& intervals);

// The report's bytes for the ranges of a run.
std::string report_text(const AcceptRanges& ranges, int digits);

}  // namespace diffci

#endif  // REPORT_REPORT_H_
