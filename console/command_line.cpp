#include "console/command_line.h"

#include <climits>
#include <optional>
#include <ostream>

#include "app/design_text.h"
#include "app/run.h"
#include "app/settings.h"
#include "diffci/diffci.h"
#include "report/report.h"
#include "report/table_format.h"

namespace {

// What one command line asks for, as given (values not yet checked).
struct Request {
  std::vector<std::string> design;  // N1 N2 ALPHA
  std::optional<std::string> format, output, method, threads;
  std::optional<std::pair<std::string, std::string>> outcome;
  bool open = false;
  bool help = false;
  bool version = false;
};

// Splits the arguments into options and the design. Options start with
// "--" and may carry their value after '='; "--" ends them, so that what
// follows is read as the design. False with a message when the shape is wrong.
bool split_arguments(const std::vector<std::string>& args, Request* request, std::string* err) {
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_done || arg.size() < 2 || arg[0] != '-' || arg[1] != '-') {
      if (!options_done && arg == "-h") {
        request->help = true;
        continue;
      }
      request->design.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inline_value;
    const std::size_t equals = arg.find('=');
    if (equals != std::string::npos) {
      name = arg.substr(0, equals);
      inline_value = arg.substr(equals + 1);
    }
    const bool flag = name == "--help" || name == "--version" || name == "--open";
    if (flag) {
      if (inline_value) {
        *err = name + " takes no value";
        return false;
      }
      (name == "--help" ? request->help : name == "--version" ? request->version : request->open) = true;
      continue;
    }
    std::optional<std::string>* slot = name == "--format"   ? &request->format
                                       : name == "--output" ? &request->output
                                       : name == "--method" ? &request->method
                                       : name == "--threads" ? &request->threads
                                                             : nullptr;
    if (slot == nullptr && name != "--outcome") {
      *err = "unknown option " + quoted(name);
      return false;
    }
    if ((slot != nullptr && *slot) || (slot == nullptr && request->outcome)) {
      *err = name + " is given twice";
      return false;
    }
    if (name == "--outcome") {
      // Two values: X1 X2, or X1,X2 after '='.
      if (inline_value) {
        const std::size_t comma = inline_value->find(',');
        if (comma == std::string::npos) {
          *err = "--outcome needs two values: --outcome X1 X2";
          return false;
        }
        request->outcome.emplace(inline_value->substr(0, comma), inline_value->substr(comma + 1));
      } else {
        if (i + 2 >= args.size()) {
          *err = "--outcome needs two values: --outcome X1 X2";
          return false;
        }
        request->outcome.emplace(args[i + 1], args[i + 2]);
        i += 2;
      }
      continue;
    }
    if (inline_value) {
      *slot = *inline_value;
    } else {
      if (i + 1 >= args.size()) {
        *err = name + " needs a value";
        return false;
      }
      *slot = args[++i];
    }
  }
  return true;
}

// A value of --outcome: a whole number within int.
bool parse_outcome_value(const std::string& text, int* value, std::string* err) {
  long long v = 0;
  if (!parse_whole_number(text, INT_MAX, &v)) {
    *err = "--outcome takes two whole numbers, not " + quoted(text);
    return false;
  }
  *value = static_cast<int>(v);
  return true;
}

int usage_error(std::ostream& err, const std::string& message) {
  err << "diffci: " << message << "\n" << usage_line() << std::flush;
  return 2;
}

int failure(std::ostream& err, const std::string& message) {
  err << "diffci: " << message << "\n" << std::flush;
  return 1;
}

}  // namespace

std::string usage_line() {
  return "usage: diffci [N1 N2 ALPHA [--format tsv|csv|json] [--output FILE] [--outcome X1 X2] [--open]"
         " [--method classic|certified] [--threads K]] [--help] [--version]\n";
}

std::string help_text() {
  return usage_line() +
         "\n"
         "Exact confidence intervals for delta = p1 - p2 of two independent binomial samples\n"
         "of sizes N1 and N2, at level 1 - ALPHA, for every outcome (x1, x2).\n"
         "\n"
         "Without arguments diffci asks for N1, N2 and ALPHA on the terminal, writes the\n"
         "report abcd1.txt into the temporary directory ($TMPDIR, else /tmp; on Windows the\n"
         "folder GetTempPath gives) and opens it in the editor ($VISUAL, else $EDITOR).\n"
         "\n"
         "With N1 N2 ALPHA it prints the table on the standard output instead: the header\n"
         "s1 s2 lci upci, then one line per outcome that has an interval, x1, x2 and the\n"
         "bounds rounded to 3 decimals, tab-separated, LF line ends.\n"
         "\n"
         "N1 and N2 are whole numbers from 0 up; ALPHA is a decimal number strictly between\n"
         "0 and 1, such as 0.05.\n"
         "\n"
         "options:\n"
         "  --format F        tsv (default), csv, or json (the design, the method and the\n"
         "                    intervals in one object)\n"
         "  --output FILE     write the report to FILE, exactly as the dialogue writes\n"
         "                    abcd1.txt (tabs, CR LF), replacing FILE safely; nothing is\n"
         "                    printed then, unless --outcome asks for one interval\n"
         "  --outcome X1 X2   print the interval of the outcome (X1, X2) alone; when it has\n"
         "                    none, its bounds are empty (json: null)\n"
         "  --open            open the file written by --output in the editor\n"
         "  --method M        classic (default) or certified\n"
         "  --threads K       threads of the computation (1 to 1024; default: the\n"
         "                    DIFFCI_THREADS setting, else every core)\n"
         "  --help            print this text\n"
         "  --version         print the version\n"
         "\n"
         "exit status: 0 done; 1 a value that cannot serve, a design too large, or a\n"
         "report that cannot be written (one line on the standard error); 2 a command line\n"
         "of the wrong shape (with the usage line).\n";
}

int run_command_line(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Request request;
  std::string message;
  if (!split_arguments(args, &request, &message)) return usage_error(err, message);
  if (request.help) {
    out << help_text() << std::flush;
    return out ? 0 : failure(err, "cannot write to the standard output");
  }
  if (request.version) {
    out << "diffci " << diffci::version() << "\n" << std::flush;
    return out ? 0 : failure(err, "cannot write to the standard output");
  }
  if (request.design.size() != 3) {
    return usage_error(err, request.design.size() < 3 ? "give the design: N1 N2 ALPHA"
                                                      : "too many arguments: " + quoted(request.design[3]));
  }
  TableFormat format = TableFormat::tsv;
  if (request.format && !parse_table_format(*request.format, &format)) {
    return usage_error(err, "--format takes tsv, csv or json, not " + quoted(*request.format));
  }
  diffci::Method method = diffci::Method::classic;
  if (request.method) {
    if (*request.method == "certified") method = diffci::Method::certified;
    else if (*request.method != "classic") {
      return usage_error(err, "--method takes classic or certified, not " + quoted(*request.method));
    }
  }
  if (request.open && !request.output) return usage_error(err, "--open opens the file of --output: give both");
  if (request.output && request.format && !request.outcome) {
    return usage_error(err, "--format sets what is printed, and with --output nothing is (unless --outcome)");
  }
  if (request.output && request.output->empty()) return failure(err, "--output needs a file name, not \"\"");

  int n1 = 0, n2 = 0;
  double alpha = 0.0;
  if (!parse_size(request.design[0], "population 1", &n1, &message) ||
      !parse_size(request.design[1], "population 2", &n2, &message) ||
      !parse_alpha(request.design[2], &alpha, &message)) {
    return failure(err, message);
  }
  int x1 = 0, x2 = 0;
  if (request.outcome) {
    if (!parse_outcome_value(request.outcome->first, &x1, &message) ||
        !parse_outcome_value(request.outcome->second, &x2, &message)) {
      return failure(err, message);
    }
    if (x1 > n1 || x2 > n2) {
      return failure(err, "the outcome (" + std::to_string(x1) + ", " + std::to_string(x2) +
                              ") is outside the design " + std::to_string(n1) + " x " + std::to_string(n2));
    }
  }
  int threads = 0;
  if (request.threads) {
    if (!parse_thread_count(*request.threads, "--threads", &threads, &message)) return failure(err, message);
  } else if (!thread_setting(&threads, &message)) {
    return failure(err, message);
  }

  diffci::Result result;
  if (!run_design(n1, n2, alpha, method, threads, &result, &message)) return failure(err, message);

  if (request.output) {
    if (!write_report(*request.output, diffci::report_text(result), &message)) return failure(err, message);
  }
  if (request.outcome) out << outcome_text(result, x1, x2, format);
  else if (!request.output) out << table_text(result, format);
  out << std::flush;
  if (!out) return failure(err, "cannot write to the standard output");
  if (request.open) {
    std::string warning;
    open_report(*request.output, &warning);
    if (!warning.empty()) err << warning << "\n" << std::flush;
  }
  return 0;
}
