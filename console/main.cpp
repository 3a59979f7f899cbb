#include <iostream>
#include <new>
#include <string>

#include "console/dialogue.h"
#include "region/driver.h"

// Decimal places of the reported bounds; also fixes the delta grid at
// 10^3 = 1000 points.
constexpr int DIGITS = 3;

int main(int argc, char** argv) {
  // The one option: --method classic (the default) or --method certified.
  RegionMethod method = RegionMethod::classic;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg != "--method") continue;
    const std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (value == "classic") {
      method = RegionMethod::classic;
    } else if (value == "certified") {
      method = RegionMethod::certified;
    } else {
      std::cerr << "diffci: --method takes classic or certified\n";
      return 1;
    }
    ++i;
  }
  try {
    return run_dialogue(std::cin, std::cout, std::cerr, [method](int n1, int n2, double alpha, std::string* err) {
      return design_fits(n1, n2, err) && compute_intervals(n1, n2, alpha, DIGITS, method, err);
    });
  } catch (const std::bad_alloc&) {
    // design_fits weighs the design against the machine's memory; a limit
    // set on this process (ulimit -v) can still be lower.
    std::cerr << "diffci: out of memory: this process may not allocate what the design needs\n";
    return 1;
  }
}
