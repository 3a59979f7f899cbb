/*
 * Turns the audit's command line into an AuditRequest and supplies its usage texts and the default
 * name of the heat map. parse_arguments first splits options from positional arguments, then
 * settles help and version, then the design, and last the remaining options. It stops at the first
 * problem, and the returned ArgumentCheck tells a command line of the wrong shape from a value
 * that cannot serve. The request is filled in a local copy, so a refused command line leaves the
 * caller's request untouched.
 */
#include "audit/arguments.h"

#include "app/command_options.h"
#include "app/design_text.h"
#include "app/settings.h"
#include "diffci/diffci.h"
#include "report/report_reader.h"

namespace diffci {

namespace {

// The upper bound is checked by parse_whole_number and the lower one here. The cast at the end
// relies on high fitting an int, as the limits passed in do.
ArgumentCheck parse_setting(const std::string& name, const std::string& text, long long low, long long high,
                            int* value, std::string* err) {
  long long v = 0;
  if (!parse_whole_number(text, high, &v) || v < low) {
    *err = name + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", not " +
           quoted(text);
    return ArgumentCheck::bad_value;
  }
  *value = static_cast<int>(v);
  return ArgumentCheck::ok;
}

}  // namespace

ArgumentCheck parse_arguments(const std::vector<std::string>& args, AuditRequest* request, std::string* err) {
  // The number beside each name is how many values the option takes. A new option needs an entry
  // here as well as a branch in the loop below.
  static const std::vector<OptionShape> OPTIONS = {
      {"--format", 1}, {"--grid", 1}, {"--lattice", 1}, {"--threads", 1},
      {"--svg", 1},    {"--open", 0}, {"--help", 0},    {"--version", 0}, {"--method", 1},
  };
  CommandLine line;
  if (!split_command_line(args, OPTIONS, &line, err)) return ArgumentCheck::usage_error;
  AuditRequest result;
  result.help = line.has("--help");
  result.version = line.has("--version");
  result.open = line.has("--open");
  // Read before the early return for help, so a wrong --format is a usage error even beside
  // --help, while a bad --grid there goes unnoticed.
  if (!format_option(line, &result.format, err)) return ArgumentCheck::usage_error;
  result.machine_readable = line.has("--format");
  // Neither of these needs a design, so the count of positional arguments must not be checked
  // before this point.
  if (result.help || result.version) {
    *request = result;
    return ArgumentCheck::ok;
  }
  const std::vector<std::string>& positional = line.arguments;
  // Three arguments are the design and a fourth is the report; with five or more, index 4 is the
  // first one too many.
  if (positional.size() < 3 || positional.size() > 4) {
    *err = positional.size() < 3 ? "give the design: N1 N2 ALPHA" : "too many arguments: " + quoted(positional[4]);
    return ArgumentCheck::usage_error;
  }

  if (!parse_design(positional[0], positional[1], positional[2], &result.n1, &result.n2, &result.alpha, err))
    return ArgumentCheck::bad_value;
  if (positional.size() == 4) {
    // An empty report_path stands for the report in the temporary directory, so an empty argument
    // must not pass as a path.
    if (positional[3].empty()) {
      *err = "the report's path is empty";
      return ArgumentCheck::bad_value;
    }
    result.report_path = positional[3];
  }
  for (const auto& [name, values] : line.options) {
    // Options without a value, such as --open, have an empty list; front() on it would be
    // undefined, so the name stands in.
    const std::string& value = values.empty() ? name : values.front();
    ArgumentCheck check = ArgumentCheck::ok;
    if (name == "--grid") {
      check = parse_setting(name, value, MIN_HEAT_CELLS, MAX_HEAT_CELLS, &result.heat_cells, err);
    } else if (name == "--lattice") {
      check = parse_setting(name, value, MIN_LATTICE, MAX_LATTICE, &result.lattice, err);
      // Checked after the range, so that an earlier message is not overwritten: 2500 is in range
      // but leaves 500 when divided by 1000, while 1000 is already refused as too small.
      if (check == ArgumentCheck::ok && result.lattice % BOUND_SCALE != 0) {
        *err = "--lattice must be a multiple of " + std::to_string(BOUND_SCALE) + ", not " + value;
        check = ArgumentCheck::bad_value;
      }
    } else if (name == "--threads") {
      if (!parse_thread_count(value, "--threads", &result.threads, err)) check = ArgumentCheck::bad_value;
      result.threads_given = true;
    } else if (name == "--method") {
      // A wrong method is an unknown choice, hence a usage error, unlike the bad values of the
      // neighbouring options.
      if (!method_option(line, &result.method, err)) return ArgumentCheck::usage_error;
    } else if (name == "--svg") {
      // An empty svg_path means beside the report, so "--svg=" would otherwise be taken as if the
      // option were absent.
      if (value.empty()) {
        *err = "--svg needs a path";
        check = ArgumentCheck::bad_value;
      }
      result.svg_path = value;
    }
    if (check != ArgumentCheck::ok) return check;
  }
  *request = result;
  return ArgumentCheck::ok;
}

std::string audit_usage_line() {
  return "usage: diffci-audit N1 N2 ALPHA [REPORT] [--format tsv|csv|json] [--grid G] [--lattice N]"
         " [--threads K] [--svg PATH] [--open] [--method classic|certified] [--help] [--version]\n";
}

// The ranges and defaults are written out in the text; changing the constants or the defaults of
// AuditRequest means changing them here too.
std::string usage_text() {
  return audit_usage_line() +
         "\n"
         "Computes, from exact binomial probabilities, the coverage of the intervals in a\n"
         "report written by diffci for the design N1, N2, ALPHA (always the values diffci was\n"
         "given; they are not read from the report). REPORT defaults to abcd1.txt in the\n"
         "temporary directory, where the dialogue writes it. Prints a table of figures and\n"
         "writes a heat map of the coverage (SVG) beside the report.\n"
         "\n"
         "options:\n"
         "  --format F    the figures as tsv or csv (a header line and one line of\n"
         "                values) or json (one object) instead of the table\n"
         "  --grid G      cells per side of the heat map (2 to 1000, default 201)\n"
         "  --lattice N   steps per unit of p1 and p2 on which the coverage is sampled\n"
         "                (a multiple of 1000 from 2000 to 20000, default 2000)\n"
         "  --threads K   threads to use (1 to 1024; default: the DIFFCI_THREADS setting,\n"
         "                else one per core)\n"
         "  --svg PATH    where to write the heat map\n"
         "  --open        open the heat map with the system's viewer (xdg-open; on\n"
         "                Windows the program associated with .svg files)\n"
         "  --method M    classic (default) or certified: the method diffci was run with; a\n"
         "                certified report claims coverage >= 1 - alpha - 1e-9 everywhere,\n"
         "                each bound the edge of a band of deltas, and is checked for that\n"
         "  --help        print this text\n"
         "  --version     print the version\n"
         "\n"
         "exit status: 0 done; 1 a value that cannot serve, a report that does not fit the\n"
         "design, or a heat map that cannot be written (one line on the standard error);\n"
         "2 a command line of the wrong shape (with the usage line).\n";
}

std::string heat_map_path(const std::string& report_path) {
  const std::string suffix = ".txt";
  // Both separators count on every platform, so the file name begins after whichever comes last.
  const std::size_t slash = report_path.find_last_of("/\\");
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  // The name needs at least one character before the suffix. For "dir/.txt" the name starts at 4
  // and the size is 8, less than 4 + 4 + 1, so the ending is appended. The comparison is
  // case-sensitive: "A.TXT" becomes "A.TXT-coverage.svg".
  if (report_path.size() >= name_start + suffix.size() + 1 &&
      report_path.compare(report_path.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return report_path.substr(0, report_path.size() - suffix.size()) + "-coverage.svg";
  }
  return report_path + "-coverage.svg";
}

}  // namespace diffci
