#ifndef REPORT_REPORT_H_
#define REPORT_REPORT_H_

#include <string>

struct AcceptRanges;

// The report's bytes: the header "s1 s2 lci upci", then for every outcome
// that some region accepts, directly or through its mirror, in scan order,
// x1, x2 and the bounds rounded to `digits` places, tab-separated, each line
// ended by CR LF on every platform.
std::string report_text(const AcceptRanges& ranges, int digits);

// The bounds of cell c as the report gives them: the rounded grid values of
// a classic run, the band edges (whole steps) of a certified one. False
// when no region accepts the cell or its mirror.
bool report_bounds(const AcceptRanges& ranges, int digits, int c, double* lower, double* upper);

// Writes the report into the temporary directory, replacing an older one
// safely, and opens it in the editor. False with a message in `err` when the
// report could not be written (no editor is started then). An editor that
// cannot be started is only a warning, given on `warning`.
bool publish_report(const std::string& text, std::string* err, std::string* warning);

#endif  // REPORT_REPORT_H_
