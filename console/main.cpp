#include <iostream>
#include <new>
#include <string>

#include "console/dialogue.h"
#include "region/driver.h"

// Decimal places of the reported bounds; also fixes the delta grid at
// 10^3 = 1000 points.
constexpr int DIGITS = 3;

int main() {
  try {
    return run_dialogue(std::cin, std::cout, std::cerr, [](int n1, int n2, double alpha, std::string* err) {
      return design_fits(n1, n2, err) && compute_intervals(n1, n2, alpha, DIGITS, err);
    });
  } catch (const std::bad_alloc&) {
    // design_fits weighs the design against the machine's memory; a limit
    // set on this process (ulimit -v) can still be lower.
    std::cerr << "diffci: out of memory: this process may not allocate what the design needs\n";
    return 1;
  }
}
