#ifndef AUDIT_SUMMARY_H_
#define AUDIT_SUMMARY_H_

#include <string>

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

#endif  // AUDIT_SUMMARY_H_
