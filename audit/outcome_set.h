#ifndef AUDIT_OUTCOME_SET_H_
#define AUDIT_OUTCOME_SET_H_

#include <functional>
#include <vector>

#include "kernel/scaled_double.h"

struct ReportIntervals;

// A set of outcomes (x1, x2) held as runs of consecutive x2 within each row
// x1, so that its probability costs one difference of cumulative sums per
// run instead of one product per cell. The intervals of a report shift
// steadily along a row, so the set of intervals holding a delta is one run
// per row in practice; any set is allowed.
class OutcomeSet {
 public:
  // The outcomes of the report's lattice for which `member(cell)` holds.
  OutcomeSet(const ReportIntervals& report, const std::function<bool(int cell)>& member);

  // The outcomes whose interval holds every delta strictly between m and
  // m + 1 thousandths: lower <= m and upper >= m + 1.
  static OutcomeSet strip(const ReportIntervals& report, int m);
  // The outcomes whose interval holds delta = m thousandths exactly.
  static OutcomeSet line(const ReportIntervals& report, int m);

  // The probability of the set: `row1` holds P(X1 = x1) for x1 = 0..n1,
  // `cumulative2` holds P(X2 < x2) for x2 = 0..n2 + 1.
  double probability(const double* row1, const double* cumulative2) const;

  bool empty() const { return rows_.empty(); }

 private:
  struct Run {
    int first;  // x2 of the first outcome of the run
    int end;    // one past the last
  };
  std::vector<int> rows_;        // the rows with at least one run, ascending
  std::vector<int> row_starts_;  // runs of rows_[i]: runs_[row_starts_[i] .. row_starts_[i + 1])
  std::vector<Run> runs_;
};

// The binomial probabilities of one sample size at many values of p: rows
// computed through binomial_row from coefficients made once, so each value
// is bit for bit binomial_pmf(n, p, x).
class BinomialRows {
 public:
  explicit BinomialRows(int n);

  int n() const { return n_; }
  // P(X = x) for x = 0..n into out[0..n].
  void row(double p, double* out) const;
  // P(X < x) for x = 0..n + 1 into out[0..n + 1], summed upwards from x = 0.
  void cumulative(double p, double* out) const;

 private:
  int n_;
  std::vector<ScaledDouble> choose_;
};

#endif  // AUDIT_OUTCOME_SET_H_
