#ifndef REPORT_REPORT_READER_H_
#define REPORT_REPORT_READER_H_

#include <string>
#include <vector>

namespace diffci {

// diffci writes every bound rounded to 3 decimals, so a bound is a whole
// number of thousandths from -1000 to 1000; the audit keeps it so, which
// makes every comparison of a bound with a delta exact.
constexpr int BOUND_SCALE = 1000;

// The intervals of one report for the design (n1, n2) given by the caller.
// Cell c = x1 * (n2 + 1) + x2. An outcome without a line has no interval:
// it never covers, and its width counts as zero.
struct ReportIntervals {
  int n1 = 0;
  int n2 = 0;
  std::vector<char> present;  // 1 when the report has a line for the cell
  std::vector<int> lower;     // thousandths; meaningful where present
  std::vector<int> upper;
  int outcome_count = 0;      // lines after the header

  int cell(int x1, int x2) const { return x1 * (n2 + 1) + x2; }
};

// Reads the bytes of a report as diffci writes it: the header "s1 s2 lci
// upci", then one line per outcome in scan order (x1, then x2 ascending),
// tab-separated, x1 and x2 whole numbers, the bounds decimals with at most
// three places. Line ends may be CR LF or LF; empty lines at the very end
// are ignored. The design is the caller's; a report that does not fit it
// (an outcome out of range, repeated or out of order, a bound outside
// [-1, 1], lower > upper, a malformed line, no line at all with x1 = n1 or
// with x2 = n2) is refused with a message naming the line. Requires
// n1 >= 0, n2 >= 0 and (n1 + 1) * (n2 + 1) within int.
bool parse_report(const std::string& text, int n1, int n2, ReportIntervals* report, std::string* err);

// The report's bytes for intervals read back: parse_report then report_text
// give the bytes read exactly when they are laid out as diffci writes them
// (CR LF line ends, the bounds' %g form), which is how tests check a layout.
std::string report_text(const ReportIntervals& report);

}  // namespace diffci

#endif  // REPORT_REPORT_READER_H_
