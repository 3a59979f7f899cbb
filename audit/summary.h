#ifndef AUDIT_SUMMARY_H_
#define AUDIT_SUMMARY_H_

#include <string>

#include "report/table_format.h"

namespace diffci {

struct CoverageAudit;
struct CoverageSettings;
struct ReportIntervals;

// Coverage at the construction's own points counts as keeping the level when
// it falls short by no more than this: those sums are made here in another
// order than in the construction, which moves them by a few units in the
// last place.
constexpr double PROMISE_TOLERANCE = 1e-12;

// What a certified report claims: coverage >= 1 - alpha - CERTIFIED_CLAIM
// at every (p1, p2).
constexpr double CERTIFIED_CLAIM = 1e-9;

// The table printed by diffci-audit: the design and the report, the smallest
// coverage and where it occurs, the share of the square below the level, the
// mean coverage, the expected width, and the smallest coverage at the
// construction's own points with whether the level holds there (for a
// certified report: whether its claim holds over the square). Each line
// ends in '\n'.
std::string summary_table(const std::string& report_path, double alpha, const ReportIntervals& report,
                          const CoverageAudit& audit, const CoverageSettings& settings);

// The same figures for scripts, every number in its shortest exact form:
// tsv and csv give a header line of names and one line of values (csv
// quotes a field as RFC 4180 asks), json one object with the same names.
// The side of the smallest coverage is "at", "above" or "below" (the limit
// as delta falls to, or rises to, the value given). False with a message
// when the report's path cannot stand in a tsv field (a tab or line break).
// `diffci_report` tells whether the report holds the intervals diffci
// computes for the design (the figure "diffci_report").
bool summary_figures(const std::string& report_path, double alpha, const ReportIntervals& report,
                     const CoverageAudit& audit, const CoverageSettings& settings, bool diffci_report,
                     TableFormat format,
                     std::string* text, std::string* err);

}  // namespace diffci

#endif  // AUDIT_SUMMARY_H_
