#ifndef CONSOLE_COMMAND_LINE_H_
#define CONSOLE_COMMAND_LINE_H_

#include <iosfwd>
#include <string>
#include <vector>

namespace diffci {

// diffci run with arguments: computes one design without the dialogue.
//   diffci N1 N2 ALPHA [--format tsv|csv|json] [--output FILE] [--outcome X1 X2]
//                      [--open] [--method classic|certified] [--threads K]
//   diffci --help | --version
// Prints the table (or one outcome) on `out`; with --output writes the
// report file instead, exactly as the dialogue does. Returns the exit status:
// 0 done, 1 a value that cannot serve or a run that failed (one line on
// `err`), 2 a command line of the wrong shape (a line on `err` and the
// usage line).
int run_command_line(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The usage line, ending in a newline.
std::string diffci_usage_line();

// The text of --help.
std::string help_text();

}  // namespace diffci

#endif  // CONSOLE_COMMAND_LINE_H_
