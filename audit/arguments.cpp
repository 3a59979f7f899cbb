#include "audit/arguments.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "audit/report_reader.h"

namespace {

// Digits with an optional leading '+', within int: the sample sizes as
// diffci reads them.
bool parse_whole(const std::string& text, long long limit, long long* value) {
  std::size_t at = text.size() > 0 && text[0] == '+' ? 1 : 0;
  if (at == text.size()) return false;
  long long v = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > limit) return false;
  }
  *value = v;
  return true;
}

// A plain decimal number (digits, point, exponent): no hexadecimal form, no
// "nan" or "inf", no blanks, nothing after the number.
bool parse_decimal(const std::string& text, double* value) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    if (!allowed) return false;
  }
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool parse_setting(const std::string& name, const std::string& text, long long low, long long high,
                   int* value, std::string* err) {
  long long v = 0;
  if (!parse_whole(text, high, &v) || v < low) {
    *err = name + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
           ", not \"" + text + "\"";
    return false;
  }
  *value = static_cast<int>(v);
  return true;
}

}  // namespace

bool parse_arguments(const std::vector<std::string>& args, AuditRequest* request, std::string* err) {
  AuditRequest result;
  std::vector<std::string> positional;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_done || arg.size() < 2 || arg[0] != '-' || arg[1] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg == "--help") {
      request->help = true;
      return true;
    }
    if (arg == "--no-open") {
      result.open = false;
      continue;
    }
    std::string name = arg, value;
    const std::size_t equals = arg.find('=');
    bool has_value = false;
    if (equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
      has_value = true;
    }
    const bool known =
        name == "--grid" || name == "--lattice" || name == "--threads" || name == "--svg" || name == "--method";
    if (!known) {
      *err = "unknown option " + name + " (see --help)";
      return false;
    }
    if (!has_value) {
      if (i + 1 == args.size()) {
        *err = name + " needs a value";
        return false;
      }
      value = args[++i];
    }
    if (name == "--grid") {
      if (!parse_setting(name, value, MIN_HEAT_CELLS, MAX_HEAT_CELLS, &result.heat_cells, err)) return false;
    } else if (name == "--lattice") {
      if (!parse_setting(name, value, MIN_LATTICE, MAX_LATTICE, &result.lattice, err)) return false;
      if (result.lattice % BOUND_SCALE != 0) {
        *err = "--lattice must be a multiple of " + std::to_string(BOUND_SCALE) + ", not " + value;
        return false;
      }
    } else if (name == "--method") {
      if (value != "classic" && value != "certified") {
        *err = "--method takes classic or certified, not \"" + value + "\"";
        return false;
      }
      result.certified = value == "certified";
    } else if (name == "--threads") {
      if (!parse_setting(name, value, 1, MAX_THREADS, &result.threads, err)) return false;
    } else {
      if (value.empty()) {
        *err = "--svg needs a path";
        return false;
      }
      result.svg_path = value;
    }
  }

  if (positional.size() < 3 || positional.size() > 4) {
    *err = positional.size() < 3 ? "give the design: N1 N2 ALPHA (see --help)"
                                 : "too many arguments: " + positional[4] + " (see --help)";
    return false;
  }
  long long n = 0;
  for (int a = 0; a < 2; ++a) {
    if (!parse_whole(positional[a], INT_MAX, &n)) {
      *err = std::string(a == 0 ? "n1" : "n2") + " must be a whole number from 0 up, not \"" + positional[a] + "\"";
      return false;
    }
    (a == 0 ? result.n1 : result.n2) = static_cast<int>(n);
  }
  double alpha = 0.0;
  if (!parse_decimal(positional[2], &alpha) || !(alpha > 0.0 && alpha < 1.0)) {
    *err = "alpha must be a decimal number strictly between 0 and 1, not \"" + positional[2] + "\"";
    return false;
  }
  if (1.0 - alpha == 1.0) {
    *err = "alpha " + positional[2] + " is too small: 1 - alpha is 1 in double precision";
    return false;
  }
  result.alpha = alpha;
  if (positional.size() == 4) {
    if (positional[3].empty()) {
      *err = "the report's path is empty";
      return false;
    }
    result.report_path = positional[3];
  }
  *request = result;
  return true;
}

std::string usage_text() {
  return "usage: diffci-audit N1 N2 ALPHA [REPORT] [options]\n"
         "\n"
         "Computes, from exact binomial probabilities, the coverage of the intervals in a\n"
         "report written by diffci for the design N1, N2, ALPHA (always the values diffci was\n"
         "given; they are not read from the report). REPORT defaults to abcd1.txt in the\n"
         "temporary directory. Prints a table and writes a heat map of the coverage (SVG)\n"
         "beside the report.\n"
         "\n"
         "options:\n"
         "  --grid G      cells per side of the heat map (2 to 1000, default 201)\n"
         "  --lattice N   steps per unit of p1 and p2 on which the coverage is sampled\n"
         "                (a multiple of 1000 from 2000 to 20000, default 2000)\n"
         "  --threads T   threads to use (default: one per core)\n"
         "  --svg PATH    where to write the heat map\n"
         "  --method M    classic (default) or certified: the method diffci was run with; a\n"
         "                certified report claims coverage >= 1 - alpha - 1e-9 everywhere,\n"
         "                each bound the edge of a band of deltas, and is checked for that\n"
         "  --no-open     do not open the heat map, only print its path\n";
}

std::string heat_map_path(const std::string& report_path) {
  const std::string suffix = ".txt";
  const std::size_t slash = report_path.find_last_of("/\\");
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  if (report_path.size() >= name_start + suffix.size() + 1 &&
      report_path.compare(report_path.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return report_path.substr(0, report_path.size() - suffix.size()) + "-coverage.svg";
  }
  return report_path + "-coverage.svg";
}
