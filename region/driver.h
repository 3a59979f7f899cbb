#ifndef REGION_DRIVER_H_
#define REGION_DRIVER_H_

#include <string>

// Checks that the tables of a design (n1, n2) can be held: sizes >= 0, the
// lattice index fits int arithmetic, and the estimated memory of a run is
// available. On refusal `err` names the need.
bool design_fits(int n1, int n2, std::string* err);

// The whole computation: builds the acceptance region of every delta grid
// point, inverts them into intervals, writes the report "abcd1.txt" into the
// temporary directory and opens it in the editor. Requires n1 >= 0, n2 >= 0,
// 0 < alpha < 1, digits == 3 and design_fits(n1, n2). Returns false with a
// message when the report cannot be written.
bool compute_intervals(int n1, int n2, double alpha, int digits, std::string* err);

#endif  // REGION_DRIVER_H_
