/*
 * Scans a report's lattice row by row into half-open runs, then sums the set's probability by
 * walking those runs. The arrays given to probability must match the n1 and n2 of the report the
 * set was built from; BinomialRows can supply both.
 */
#include "audit/outcome_set.h"

#include "report/report_reader.h"
#include "kernel/factutil.h"

namespace diffci {

OutcomeSet::OutcomeSet(const ReportIntervals& report, const std::function<bool(int cell)>& member) {
  for (int x1 = 0; x1 <= report.n1; ++x1) {
    const std::size_t before = runs_.size();
    bool open = false;
    for (int x2 = 0; x2 <= report.n2; ++x2) {
      const bool in = member(report.cell(x1, x2));
      // Members at x2 = 2, 3 and 5 give the runs [2, 4) and [5, 6).
      if (in && !open) runs_.push_back(Run{x2, x2 + 1});
      if (in) runs_.back().end = x2 + 1;
      open = in;
    }
    if (runs_.size() > before) {
      rows_.push_back(x1);
      row_starts_.push_back(static_cast<int>(before));
    }
  }
  // The closing entry gives the last row an end too; an empty set holds this entry alone.
  row_starts_.push_back(static_cast<int>(runs_.size()));
}

OutcomeSet OutcomeSet::strip(const ReportIntervals& report, int m) {
  return OutcomeSet(report, [&report, m](int c) {
    return report.present[c] && report.lower[c] <= m && report.upper[c] >= m + 1;
  });
}

OutcomeSet OutcomeSet::line(const ReportIntervals& report, int m) {
  return OutcomeSet(report, [&report, m](int c) {
    return report.present[c] && report.lower[c] <= m && report.upper[c] >= m;
  });
}

double OutcomeSet::probability(const double* row1, const double* cumulative2) const {
  double total = 0.0;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    double within = 0.0;
    for (int r = row_starts_[i]; r < row_starts_[i + 1]; ++r) {
      within += cumulative2[runs_[r].end] - cumulative2[runs_[r].first];
    }
    total += row1[rows_[i]] * within;
  }
  return total;
}

BinomialRows::BinomialRows(int n) : n_(n) { binomial_coefficients(n, &choose_); }

void BinomialRows::row(double p, double* out) const { binomial_row(n_, p, choose_.data(), out, 1); }

void BinomialRows::cumulative(double p, double* out) const {
  // The row is written one place up, then summed in place from the bottom.
  out[0] = 0.0;
  binomial_row(n_, p, choose_.data(), out + 1, 1);
  for (int x = 1; x <= n_ + 1; ++x) out[x] = out[x - 1] + out[x];
}

}  // namespace diffci
