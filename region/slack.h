#ifndef REGION_SLACK_H_
#define REGION_SLACK_H_

namespace diffci {

// The slacks of a cell: at nuisance point j, coverage[j] minus the cell's
// probability there, f1[j] * f2[j].
struct Slack {
  double min_slack;     // running minimum from 1.0, strict replacement
  int critical_index;   // the first point that has it, -1 when none is below 1.0
  double second_slack;  // the same over every point but `except`
  int second_index;     // the first point but `except` with the smallest slack of those, -1 when none
};

// The smallest slacks over points 0 .. points - 1 (at most MAX_POINT_COUNT).
Slack smallest_slacks(const double* coverage, const double* f1, const double* f2, int points, int except);

// The same, and in *other the second slack the cell would have with its
// critical point left out (over every point when it has none): the smallest
// slack but one, as smallest_slacks(..., critical_index) gives it.
Slack smallest_slacks_and_other(const double* coverage, const double* f1, const double* f2, int points, int except,
                                double* other);

// The lowest of coverage[0 .. points - 1] as a running minimum from 1.0
// with strict replacement takes it, with in *index its first point (-1
// when none is below 1.0). Every sum must be positive.
double lowest_sum(const double* coverage, int points, int* index);

// coverage[j] = coverage[j] - f1[j] * f2[j] for j in 0 .. points - 1, a
// rounded product, then a rounded difference, as one point after the other.
void subtract_cell(double* coverage, const double* f1, const double* f2, int points);

// Whether (coverage[j] - f1[j] * f2[j]) - g1[j] * g2[j] >= level at every
// j in 0 .. points - 1 (at most MAX_POINT_COUNT), each a rounded product and
// rounded differences; if so, those values are stored in coverage, else
// coverage is left as it is.
bool subtract_cells_if_stay(double* coverage, const double* f1, const double* f2, const double* g1, const double* g2,
                            int points, double level);

// The first point h in 0 .. points - 1 whose bound min(coverage[h] -
// prob[h], 1.0) is at least `least`, or points when there is none.
int first_reaching(const double* coverage, const double* prob, double least, int points);

// The same as smallest_slacks, one point after the other, as the running
// minima are defined.
Slack smallest_slacks_in_turn(const double* coverage, const double* f1, const double* f2, int points, int except);

}  // namespace diffci

#endif  // REGION_SLACK_H_
