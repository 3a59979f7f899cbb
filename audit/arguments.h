#ifndef AUDIT_ARGUMENTS_H_
#define AUDIT_ARGUMENTS_H_

#include <string>
#include <vector>

// What one run of diffci-audit is asked to do. The design (n1, n2, alpha)
// always comes from the command line, never from the report.
struct AuditRequest {
  int n1 = 0;
  int n2 = 0;
  double alpha = 0.0;
  std::string report_path;  // empty: the report in the temporary directory
  std::string svg_path;     // empty: beside the report
  int heat_cells = 201;     // cells per side of the heat map
  int lattice = 2000;       // lattice steps per unit of p1 and p2
  int threads = 0;          // 0: one per core
  bool open = true;         // open the heat map as diffci opens its report
  bool certified = false;   // the report comes from diffci --method certified
  bool help = false;        // only print the usage
};

// Smallest and largest settings accepted. The lattice must be a multiple of
// BOUND_SCALE with at least two steps per thousandth of delta, so that every
// interval end lies on a lattice line and every strip between two
// neighbouring ends has lattice points inside it.
constexpr int MIN_HEAT_CELLS = 2;
constexpr int MAX_HEAT_CELLS = 1000;
constexpr int MIN_LATTICE = 2000;
constexpr int MAX_LATTICE = 20000;
constexpr int MAX_THREADS = 256;

// Parses the arguments after the program name:
//   N1 N2 ALPHA [REPORT] [--grid G] [--lattice N] [--threads T] [--svg PATH] [--no-open]
//   [--method classic|certified]
// (an option's value may also follow '='; "--" ends the options). n1 and n2
// are written as diffci takes them (digits, an optional '+'), alpha is a
// decimal strictly between 0 and 1 with 1 - alpha below 1. False with a
// message in `err` on anything else.
bool parse_arguments(const std::vector<std::string>& args, AuditRequest* request, std::string* err);

// The usage text, ending in a newline.
std::string usage_text();

// The heat map's path for a report: the report's name with its ".txt"
// replaced by "-coverage.svg" (appended when there is no ".txt"), in the
// report's folder.
std::string heat_map_path(const std::string& report_path);

#endif  // AUDIT_ARGUMENTS_H_
