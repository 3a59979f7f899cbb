/*
 * Runs one design from the command line without prompting. Control passes from the shape of the
 * arguments, through the values they hold, to the computation, and only then to the report file,
 * the printed text and the editor. Each stage returns at its first error, so a bad argument costs
 * no computation and writes no report. One message string is handed to the parsing and running
 * steps, and whichever step fails supplies the line shown to the user.
 */
#include "console/command_line.h"

#include <climits>
#include <ostream>

#include "app/command_options.h"
#include "app/design_text.h"
#include "app/run.h"
#include "app/settings.h"
#include "app/shortfall_warning.h"
#include "diffci/diffci.h"
#include "report/report.h"
#include "report/table_format.h"

namespace diffci {

namespace {

// The number is how many values follow the option. run_command_line reads two values of --outcome
// by index, so its 2 must stay in step with that code.
const std::vector<OptionShape> OPTIONS = {
    {"--format", 1}, {"--output", 1}, {"--outcome", 2}, {"--open", 0},   {"--method", 1},
    {"--threads", 1}, {"--help", 0},  {"--version", 0},
};

// A value of --outcome: a whole number within int.
bool parse_outcome_value(const std::string& text, int* value, std::string* err) {
  // Parsed in a wider type first, with INT_MAX as the limit, so that the narrowing cast cannot
  // overflow. *value is written only on success.
  long long v = 0;
  if (!parse_whole_number(text, INT_MAX, &v)) {
    *err = "--outcome takes two whole numbers, not " + quoted(text);
    return false;
  }
  *value = static_cast<int>(v);
  return true;
}

// For a command line of the wrong shape. It returns the exit status, so a caller can report and
// leave in one statement.
int usage_error(std::ostream& err, const std::string& message) {
  err << "diffci: " << message << "\n" << diffci_usage_line() << std::flush;
  return 2;
}

// For a well-formed command line whose value or run fails. The usage line is left out because it
// would not help.
int failure(std::ostream& err, const std::string& message) {
  err << "diffci: " << message << "\n" << std::flush;
  return 1;
}

}  // namespace

std::string diffci_usage_line() {
  return "usage: diffci [N1 N2 ALPHA [--format tsv|csv|json] [--output FILE] [--outcome X1 X2] [--open]"
         " [--method classic|certified] [--threads K]] [--help] [--version]\n";
}

std::string help_text() {
  return diffci_usage_line() +
         "\n"
         "Exact confidence intervals for delta = p1 - p2 of two independent binomial samples\n"
         "of sizes N1 and N2, at level 1 - ALPHA, for every outcome (x1, x2).\n"
         "\n"
         "Without arguments diffci asks for N1, N2 and ALPHA on the terminal, writes the\n"
         "report abcd1.txt into the temporary directory ($TMPDIR, else /tmp; on Windows the\n"
         "folder GetTempPath gives) and opens it in the editor ($VISUAL, else $EDITOR;\n"
         "on Windows notepad).\n"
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
         "  --method M        classic (default) or certified (also alone, for the\n"
         "                    dialogue: diffci --method certified)\n"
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
  CommandLine request;
  std::string message;
  if (!split_command_line(args, OPTIONS, &request, &message)) return usage_error(err, message);
  // Answered before the design is looked at, so --help and --version work without N1 N2 ALPHA.
  // With both given, --help wins.
  if (request.has("--help")) {
    out << help_text() << std::flush;
    // The stream is tested after the flush, since an error on buffered text may show only then.
    return out ? 0 : failure(err, "cannot write to the standard output");
  }
  if (request.has("--version")) {
    out << "diffci " << diffci::version() << "\n" << std::flush;
    return out ? 0 : failure(err, "cannot write to the standard output");
  }
  diffci::Method method = diffci::Method::classic;
  // Checked before the arguments are counted: main sends a lone --method with an unknown name
  // here, and the complaint should be about the method, not about a missing design.
  if (!method_option(request, &method, &message)) return usage_error(err, message);
  const std::vector<std::string>& design = request.arguments;
  // Past the "fewer than 3" case there are at least four arguments, so design[3] exists and names
  // the first surplus one.
  if (design.size() != 3) {
    return usage_error(err, design.size() < 3 ? "give the design: N1 N2 ALPHA"
                                              : "too many arguments: " + quoted(design[3]));
  }
  TableFormat format = TableFormat::tsv;
  if (!format_option(request, &format, &message)) return usage_error(err, message);
  const bool output = request.has("--output"), outcome = request.has("--outcome"), open = request.has("--open");
  if (open && !output) return usage_error(err, "--open opens the file of --output: give both");
  // With --outcome as well, the file is written and the one interval is still printed, so --format
  // has something to act on.
  if (output && request.has("--format") && !outcome) {
    return usage_error(err, "--format sets what is printed, and with --output nothing is (unless --outcome)");
  }
  const std::string output_path = output ? request.value("--output") : "";
  // An empty name is a bad value in a well-formed command line, hence status 1 and not 2.
  if (output && output_path.empty()) return failure(err, "--output needs a file name, not \"\"");

  int n1 = 0, n2 = 0;
  double alpha = 0.0;
  if (!parse_design(design[0], design[1], design[2], &n1, &n2, &alpha, &message)) return failure(err, message);
  int x1 = 0, x2 = 0;
  if (outcome) {
    const std::vector<std::string>& values = request.options.at("--outcome");
    if (!parse_outcome_value(values[0], &x1, &message) || !parse_outcome_value(values[1], &x2, &message)) {
      return failure(err, message);
    }
    // The sizes themselves are valid counts: for the design 10 x 12 the outcome (10, 12) passes,
    // while (11, 0) stops here with status 1.
    if (x1 > n1 || x2 > n2) {
      return failure(err, "the outcome (" + std::to_string(x1) + ", " + std::to_string(x2) +
                              ") is outside the design " + std::to_string(n1) + " x " + std::to_string(n2));
    }
  }
  int threads = 0;
  // The setting is consulted only when --threads is absent, so a bad setting cannot stop a run
  // that names its own count.
  if (request.has("--threads")) {
    if (!parse_thread_count(request.value("--threads"), "--threads", &threads, &message)) return failure(err, message);
  } else if (!thread_setting(&threads, &message)) {
    return failure(err, message);
  }

  diffci::Result result;
  if (!run_design(n1, n2, alpha, method, threads, &result, &message)) return failure(err, message);

  // The file comes before any printing, so a failed write leaves the standard output empty.
  if (output && !write_report(output_path, diffci::report_text(result), &message)) return failure(err, message);
  if (outcome) {
    out << outcome_text(result, x1, x2, format);
  } else if (!output) {
    out << table_text(result, format);
  }
  out << std::flush;
  if (!out) return failure(err, "cannot write to the standard output");
  // The report is already written by now, so trouble with the editor is only a warning and the
  // status stays 0.
  if (open) {
    std::string warning;
    open_report(output_path, &warning);
    if (!warning.empty()) err << warning << "\n" << std::flush;
  }
  // Sent to the error stream to keep the printed table free of other text. It does not change the
  // exit status either.
  const std::string shortfall = shortfall_warning(result);
  if (!shortfall.empty()) err << shortfall << "\n" << std::flush;
  return 0;
}

}  // namespace diffci
