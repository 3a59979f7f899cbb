#ifndef AUDIT_ARGUMENTS_H_
#define AUDIT_ARGUMENTS_H_

#include <string>
#include <vector>

#include "diffci/diffci.h"
#include "report/table_format.h"

namespace diffci {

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
  int threads = 0;          // 0: DIFFCI_THREADS, else one per core
  bool threads_given = false;
  bool machine_readable = false;  // the figures in `format` instead of the table
  TableFormat format = TableFormat::tsv;
  bool open = false;        // open the heat map with the system's viewer
  Method method = Method::classic;  // the method the report was made by
  bool help = false;        // only print the usage
  bool version = false;     // only print the version
};

// Smallest and largest settings accepted. The lattice must be a multiple of
// BOUND_SCALE with at least two steps per thousandth of delta, so that every
// interval end lies on a lattice line and every strip between two
// neighbouring ends has lattice points inside it.
constexpr int MIN_HEAT_CELLS = 2;
constexpr int MAX_HEAT_CELLS = 1000;
constexpr int MIN_LATTICE = 2000;
constexpr int MAX_LATTICE = 20000;

// How a command line was taken: a wrong shape (an unknown option, a missing
// value, too few or too many arguments, an unknown choice) is a usage
// error; a value that cannot serve is refused as diffci refuses it.
enum class ArgumentCheck { ok, usage_error, bad_value };

// Parses the arguments after the program name:
//   N1 N2 ALPHA [REPORT] [--format tsv|csv|json] [--grid G] [--lattice N]
//   [--threads K] [--svg PATH] [--open] [--method classic|certified] [--help] [--version]
// (an option's value may also follow '='; "--" ends the options). n1, n2
// and alpha follow the grammar diffci reads them by, and --threads its rule.
// A message in `err` unless ok.
ArgumentCheck parse_arguments(const std::vector<std::string>& args, AuditRequest* request, std::string* err);

// The usage line and the help text, each ending in a newline.
std::string audit_usage_line();
std::string usage_text();

// The heat map's path for a report: the report's name with its ".txt"
// replaced by "-coverage.svg" (appended when there is no ".txt"), in the
// report's folder.
std::string heat_map_path(const std::string& report_path);

}  // namespace diffci

#endif  // AUDIT_ARGUMENTS_H_
