#include <iostream>
#include <string>

#include "console/dialogue.h"
#include "region/driver.h"

// Decimal places of the reported bounds; also fixes the delta grid at
// 10^3 = 1000 points.
constexpr int DIGITS = 3;

int main() {
  return run_dialogue(std::cin, std::cout, std::cerr,
                      [](int n1, int n2, double alpha, std::string* err) {
                        return design_fits(n1, n2, err) &&
                               compute_intervals(n1, n2, alpha, DIGITS, err);
                      });
}
